/*
 * Opens a Zip archive from a file or from memory and decodes single entries, checking sizes and
 * CRC-32. Opening leads to read_directory(), which finds the end record, loads the central
 * directory into entries_ and works out for each entry the offset its data may not pass. The other
 * methods rely on those limits when they add up the lengths in a local header. read_entry() then
 * sends the data through a decoder into a VerifyingSink, which counts and checksums the output
 * before the caller's sink receives it.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include "archive/decoders.h"
#include "archive/entry_name.h"
#include "archive/zip_format.h"
#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix::archive {
namespace {

using namespace zip;

// Caps the buffer of EntrySource, so large entries are read in pieces of this size.
constexpr std::size_t kReadPiece = 256 * 1024;
// Deflate entries up to this size are decoded in one call of libdeflate, which is about twice as
// fast as zlib's streaming inflate.
constexpr std::uint64_t kWholeBufferLimit = 16u << 20;

class FileInput final : public RandomAccessInput {
 public:
  FileInput(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    GRIX_TRY_ASSIGN(const std::size_t read, pread_fully(fd_.get(), out, offset));
    // A short read means the file shrank or a record points past its end; the caller gets an error
    // rather than a partly filled buffer.
    if (read < out.size()) return make_error(invalid_archive("the file ends early"));
    return ok_status();
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

class MemoryInput final : public RandomAccessInput {
 public:
  explicit MemoryInput(Bytes data) : data_(std::move(data)) {}
  std::uint64_t size() const override { return data_.size(); }
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Subtracting after the first test avoids the overflow that offset + size could have.
    if (offset > data_.size() || out.size() > data_.size() - offset) {
      return make_error(invalid_archive("the file ends early"));
    }
    if (!out.empty()) std::memcpy(out.data(), data_.data() + offset, out.size());
    return ok_status();
  }

 private:
  Bytes data_;
};

// a + b, or false when the sum passes `limit` (or overflows).
bool add_within(std::uint64_t a, std::uint64_t b, std::uint64_t limit, std::uint64_t* sum) {
  // Once a <= limit holds, limit - a cannot wrap. With a = 100, b = 20 and limit = 110, only 10
  // are left and the sum is refused.
  if (a > limit || b > limit - a) return false;
  *sum = a + b;
  return true;
}

// Yields the compressed bytes of one entry, read in pieces.
class EntrySource final : public ByteSource {
 public:
  EntrySource(const RandomAccessInput& input, std::uint64_t offset, std::uint64_t size)
      : input_(input), offset_(offset), left_(size),
        buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadPiece))) {}

  Result<ByteView> next() override {
    if (left_ == 0) return ByteView();
    // The buffer is reused, so a view handed out earlier changes its contents here, as the
    // contract of ByteSource::next() allows.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    GRIX_TRY_STATUS(input_.read_at(offset_, std::span(buffer_.data(), n)));
    offset_ += n;
    left_ -= n;
    return ByteView(buffer_.data(), n);
  }

 private:
  const RandomAccessInput& input_;
  std::uint64_t offset_;
  std::uint64_t left_;
  Bytes buffer_;
};

// Passes output on while counting it and computing its CRC-32; refuses output beyond the
// declared size at once, so that a lying header cannot make the reader write without end.
class VerifyingSink final : public ByteSink {
 public:
  VerifyingSink(ByteSink& target, const ZipEntry& entry, std::string label)
      : target_(target), entry_(entry), label_(std::move(label)) {}

  Status write(ByteView data) override {
    // written_ never exceeds the declared size, so the subtraction cannot wrap. Data that would
    // pass it is refused as a whole and none of it reaches the target.
    if (data.size() > entry_.uncompressed_size - written_) return size_mismatch();
    written_ += data.size();
    crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, data.data(), data.size()));
    return target_.write(data);
  }

  // Must be called after the last write: output that is too short, or that has the wrong checksum,
  // shows up only here, when the target already has the data.
  Status finish() const {
    if (written_ != entry_.uncompressed_size) return size_mismatch();
    if (crc_ != entry_.crc32) return make_error(invalid_archive("CRC-32 mismatch in entry " + label_));
    return ok_status();
  }

  Error size_mismatch() const { return make_error(invalid_archive("size mismatch in entry " + label_)); }

 private:
  ByteSink& target_;
  const ZipEntry& entry_;
  const std::string label_;
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;
};

class BytesSink final : public ByteSink {
 public:
  explicit BytesSink(Bytes& out) : out_(out) {}
  Status write(ByteView data) override {
    out_.insert(out_.end(), data.begin(), data.end());
    return ok_status();
  }

 private:
  Bytes& out_;
};

// The name as UTF-8 text (see ZipEntry::name).
std::string decode_name(std::string_view raw, std::uint16_t flags, ByteView extra) {
  // The flag declares the stored name to be UTF-8, so the extra field is not consulted and invalid
  // sequences are replaced.
  if ((flags & kFlagUtf8) != 0) return lossy_utf8(raw);
  // Info-ZIP's Unicode path field: version 1, CRC-32 of the stored name, the UTF-8 name. It
  // applies only while the stored name is the one it was made for.
  std::size_t pos = 0;
  // Each extra field is a 2-byte id, a 2-byte size and the payload. pos stays within extra.size(),
  // which keeps the subtraction from wrapping.
  while (extra.size() - pos >= 4) {
    const std::uint16_t id = load16(extra.data() + pos);
    const std::uint16_t size = load16(extra.data() + pos + 2);
    pos += 4;
    // A field running past the end stops the search without failing the entry; the stored name
    // still serves.
    if (size > extra.size() - pos) break;
    if (id == kUnicodePathExtraId && size >= 5 && extra[pos] == 1 &&
        load32(extra.data() + pos + 1) ==
            static_cast<std::uint32_t>(libdeflate_crc32(0, raw.data(), raw.size()))) {
      const std::string_view unicode = as_text(extra.subspan(pos + 5, size - 5));
      if (is_valid_utf8(unicode)) return std::string(unicode);
    }
    pos += size;
  }
  // Plain ASCII is valid UTF-8 and passes unchanged. Other names that do not form UTF-8 are read
  // as code page 437, the traditional Zip encoding.
  if (is_valid_utf8(raw)) return std::string(raw);
  return cp437_to_utf8(raw);
}

// Applies the ZIP64 extended information field: each 32-bit field that holds 0xFFFFFFFF (and a
// 16-bit disk number of 0xFFFF) takes its value from the field, in a fixed order.
bool apply_zip64_extra(ByteView extra, ZipEntry& entry, std::uint32_t* disk) {
  const bool need_size = entry.uncompressed_size == kMax32;
  const bool need_compressed = entry.compressed_size == kMax32;
  const bool need_offset = entry.local_header_offset == kMax32;
  const bool need_disk = *disk == kMax16;
  // Without a placeholder value the extra data is not looked at, so damage in it does no harm
  // here.
  if (!need_size && !need_compressed && !need_offset && !need_disk) return true;
  std::size_t pos = 0;
  while (extra.size() - pos >= 4) {
    const std::uint16_t id = load16(extra.data() + pos);
    const std::uint16_t size = load16(extra.data() + pos + 2);
    pos += 4;
    // Unlike in decode_name(), a broken field is an error, because a size or offset that is needed
    // would stay unknown.
    if (size > extra.size() - pos) return false;
    if (id == kZip64ExtraId) {
      const std::uint8_t* p = extra.data() + pos;
      std::size_t left = size;
      // Takes the next 8 bytes of the field, or fails when fewer remain.
      const auto take64 = [&](std::uint64_t& field) {
        if (left < 8) return false;
        field = load64(p);
        p += 8;
        left -= 8;
        return true;
      };
      // Values without a placeholder are absent from the field, so the position of each depends on
      // those before it. If the uncompressed size and the offset are needed, bytes 0 to 7 hold the
      // size and bytes 8 to 15 the offset.
      if (need_size && !take64(entry.uncompressed_size)) return false;
      if (need_compressed && !take64(entry.compressed_size)) return false;
      if (need_offset && !take64(entry.local_header_offset)) return false;
      if (need_disk) {
        if (left < 4) return false;
        *disk = load32(p);
      }
      return true;
    }
    pos += size;
  }
  // A placeholder was found but no ZIP64 field to resolve it.
  return false;
}

}  // namespace

bool ZipEntry::is_directory() const { return is_directory_name(name); }

bool ZipEntry::is_encrypted() const {
  // AES entries carry method 99 in place of their real compression method, so the method counts as
  // well as the flags.
  return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || method == kMethodAes;
}

namespace {

Status require_regular_file(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return ok_status();
  // A folder gets the system's own error text instead of being called an invalid archive.
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return make_error(invalid_archive("not a regular file"));
}

}  // namespace

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
  // Looked at before it is opened, so that a device or socket is refused without being opened.
  struct stat seen{};
  if (::stat(path.c_str(), &seen) != 0) return os_error();
  GRIX_TRY_STATUS(require_regular_file(seen));
  // O_NONBLOCK keeps a FIFO swapped in since the look from blocking the open; it has no effect on
  // a regular file.
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // Checked again on the descriptor, since the path may name something else by now. The size also
  // comes from here, so it belongs to the file that was opened.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  GRIX_TRY_STATUS(require_regular_file(st));
  auto input = std::make_shared<FileInput>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
  return open(std::move(input));
}

Result<ZipReader> ZipReader::open_memory(Bytes data) {
  return open(std::make_shared<MemoryInput>(std::move(data)));
}

// Both ways of opening end here. A reader is handed out only after its whole directory has been
// read and checked.
Result<ZipReader> ZipReader::open(std::shared_ptr<const RandomAccessInput> input) {
  ZipReader reader;
  reader.input_ = std::move(input);
  GRIX_TRY_STATUS(reader.read_directory());
  return reader;
}

Status ZipReader::read_directory() {
  const std::uint64_t file_size = input_->size();
  if (file_size < kEndOfCentralDirSize) {
    return make_error(invalid_archive("end of central directory not found"));
  }
  // The end record is 22 bytes plus a comment of up to 65535, so it must start within the last
  // 65557 bytes.
  const auto tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size, kEndOfCentralDirSize + kMaxCommentSize));
  const std::uint64_t tail_offset = file_size - tail_size;
  Bytes tail(tail_size);
  GRIX_TRY_STATUS(input_->read_at(tail_offset, tail));

  // The last end record whose comment fits in the file.
  std::optional<std::size_t> end_pos;
  // Searches backwards from the last place where 22 bytes fit; the decrement in the condition lets
  // p reach 0. For a 1000-byte file, p runs from 978 down to 0.
  for (std::size_t p = tail_size - kEndOfCentralDirSize + 1; p-- > 0;) {
    // The signature may also occur inside a comment, so the comment length has to fit too. Bytes
    // after the comment are tolerated.
    if (load32(&tail[p]) == kEndOfCentralDirSignature &&
        p + kEndOfCentralDirSize + load16(&tail[p + 20]) <= tail_size) {
      end_pos = p;
      break;
    }
  }
  if (!end_pos) return make_error(invalid_archive("end of central directory not found"));
  const std::uint8_t* end = &tail[*end_pos];
  const std::uint64_t end_offset = tail_offset + *end_pos;

  // Held in 64 bits because the ZIP64 record may replace these with wider values.
  std::uint64_t disk = load16(end + 4);
  std::uint64_t directory_disk = load16(end + 6);
  std::uint64_t entries_on_disk = load16(end + 8);
  std::uint64_t entry_count = load16(end + 10);
  std::uint64_t directory_size = load32(end + 12);
  std::uint64_t directory_offset = load32(end + 16);
  // The directory must end before whichever end record comes first in the file.
  std::uint64_t directory_limit = end_offset;

  // The ZIP64 locator, if there is one, sits in the 20 bytes directly before the end record.
  // Without its signature the values read above stand.
  if (end_offset >= kZip64LocatorSize) {
    std::uint8_t locator[kZip64LocatorSize];
    GRIX_TRY_STATUS(input_->read_at(end_offset - kZip64LocatorSize, locator));
    if (load32(locator) == kZip64LocatorSignature) {
      const std::uint64_t record_offset = load64(locator + 8);
      const std::uint64_t locator_offset = end_offset - kZip64LocatorSize;
      if (load32(locator + 16) > 1 || load32(locator + 4) != 0) {
        return make_error(unsupported_feature("split archive"));
      }
      // The 56-byte record must lie wholly before the locator. The first test keeps the
      // subtraction from wrapping.
      if (record_offset > locator_offset || locator_offset - record_offset < kZip64EndOfCentralDirSize) {
        return make_error(invalid_archive("ZIP64 end of central directory lies outside the file"));
      }
      std::uint8_t record[kZip64EndOfCentralDirSize];
      GRIX_TRY_STATUS(input_->read_at(record_offset, record));
      if (load32(record) != kZip64EndOfCentralDirSignature) {
        return make_error(invalid_archive("ZIP64 end of central directory not found"));
      }
      // All values are taken from the ZIP64 record, not just those that hold a placeholder in the
      // end record.
      disk = load32(record + 16);
      directory_disk = load32(record + 20);
      entries_on_disk = load64(record + 24);
      entry_count = load64(record + 32);
      directory_size = load64(record + 40);
      directory_offset = load64(record + 48);
      directory_limit = record_offset;
    }
  }
  // An archive in one piece has disk number 0 throughout and all its entries on that disk.
  if (disk != 0 || directory_disk != 0 || entries_on_disk != entry_count) {
    return make_error(unsupported_feature("split archive"));
  }
  std::uint64_t directory_end = 0;
  if (!add_within(directory_offset, directory_size, directory_limit, &directory_end)) {
    return make_error(invalid_archive("central directory lies outside the file"));
  }
  // Tested before the directory is allocated, as its size comes from the file.
  if (directory_size > kMaxCentralDirectorySize) {
    return make_error(unsupported_feature("central directory larger than 256 MiB"));
  }
  // Every entry takes at least 46 bytes, so a directory of 460 bytes holds at most 10. This also
  // bounds the reserve() calls below.
  if (entry_count > directory_size / kCentralHeaderSize) {
    return make_error(invalid_archive("entry count does not match the central directory"));
  }
  directory_offset_ = directory_offset;

  Bytes directory(static_cast<std::size_t>(directory_size));
  GRIX_TRY_STATUS(input_->read_at(directory_offset, directory));
  entries_.reserve(static_cast<std::size_t>(entry_count));
  raw_name_sizes_.reserve(static_cast<std::size_t>(entry_count));
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < entry_count; ++i) {
    if (directory.size() - pos < kCentralHeaderSize || load32(&directory[pos]) != kCentralHeaderSignature) {
      return make_error(invalid_archive("damaged central directory"));
    }
    const std::uint8_t* h = &directory[pos];
    const std::size_t name_size = load16(h + 28);
    const std::size_t extra_size = load16(h + 30);
    const std::size_t comment_size = load16(h + 32);
    // Three 16-bit lengths plus 46 come to at most 196651, so the sum cannot overflow.
    const std::size_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
    if (directory.size() - pos < record_size) return make_error(invalid_archive("damaged central directory"));
    const std::string_view raw_name = as_text(ByteView(h + kCentralHeaderSize, name_size));
    const ByteView extra(h + kCentralHeaderSize + name_size, extra_size);

    ZipEntry entry;
    entry.flags = load16(h + 8);
    entry.method = load16(h + 10);
    // The header stores the time at offset 12 and the date at 14, so the date is passed first.
    entry.modified = DosDateTime{load16(h + 14), load16(h + 12)};
    entry.crc32 = load32(h + 16);
    entry.compressed_size = load32(h + 20);
    entry.uncompressed_size = load32(h + 24);
    entry.local_header_offset = load32(h + 42);
    // Widened to 32 bits, because a ZIP64 field gives the disk number in 4 bytes.
    std::uint32_t start_disk = load16(h + 34);
    // Decoded before the ZIP64 field is applied, so that an error there can quote the name.
    entry.name = decode_name(raw_name, entry.flags, extra);
    if (!apply_zip64_extra(extra, entry, &start_disk)) {
      return make_error(invalid_archive("damaged ZIP64 field of entry " + quote_entry_name(entry.name)));
    }
    if (start_disk != 0) return make_error(unsupported_feature("split archive"));
    entries_.push_back(std::move(entry));
    // Kept apart from entry.name, whose length can change in decoding; the space check below needs
    // the stored length.
    raw_name_sizes_.push_back(static_cast<std::uint16_t>(name_size));
    pos += record_size;
  }
  // Bytes left over mean that the count and the directory disagree, just as running out of records
  // would.
  if (pos != directory.size()) {
    return make_error(invalid_archive("entry count does not match the central directory"));
  }

  // Each entry owns the bytes from its local header up to the next entry (or the central
  // directory). Its header, stored name and compressed data must fit in there; overlapping
  // entries are refused.
  std::vector<std::size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].local_header_offset < entries_[b].local_header_offset;
  });
  data_limits_.assign(entries_.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    // With local headers at 0 and 500 the first entry must end by 500. Two entries at the same
    // offset fail, as the first is left with no space at all.
    const std::uint64_t limit =
        k + 1 < order.size() ? entries_[order[k + 1]].local_header_offset : directory_offset_;
    std::uint64_t header_end = 0;
    std::uint64_t data_end = 0;
    // The extra field of the local header has its own length, not known yet, so this is a lower
    // bound. check_local_header() and read_entry() repeat the test with the real length.
    if (!add_within(entries_[i].local_header_offset, kLocalHeaderSize + raw_name_sizes_[i], limit,
                    &header_end) ||
        !add_within(header_end, entries_[i].compressed_size, limit, &data_end)) {
      return make_error(invalid_archive("data of entry " + quote_entry_name(entries_[i].name) +
                                        " overlaps other data"));
    }
    // Stored by directory index, matching entries_, not by sorted position.
    data_limits_[i] = limit;
  }
  return ok_status();
}

Status ZipReader::check_supported(std::size_t index) const {
  const ZipEntry& entry = entries_.at(index);
  // Tested before the method, so that an AES entry is reported as encrypted and not as having an
  // unknown method.
  if (entry.is_encrypted()) {
    return make_error(unsupported_feature("encrypted entry " + quote_entry_name(entry.name)));
  }
  if (!is_supported_method(entry.method)) {
    return make_error(unsupported_feature("compression method " + std::to_string(entry.method) +
                                          " of entry " + quote_entry_name(entry.name)));
  }
  return ok_status();
}

// Compares the local header with the central directory, which read_entry() does not do beyond the
// signature and the space the data needs.
Status ZipReader::check_local_header(std::size_t index) const {
  const ZipEntry& entry = entries_.at(index);
  const auto damaged = [&] {
    return make_error(invalid_archive("damaged local header of entry " + quote_entry_name(entry.name)));
  };
  std::uint8_t header[kLocalHeaderSize];
  GRIX_TRY_STATUS(input_->read_at(entry.local_header_offset, header));
  if (load32(header) != kLocalHeaderSignature) return damaged();
  const std::uint16_t flags = load16(header + 6);
  const std::size_t name_size = load16(header + 26);
  const std::size_t extra_size = load16(header + 28);
  std::uint64_t header_end = 0;
  // Bounds the two lengths before they are used to allocate and read the rest of the header.
  if (!add_within(entry.local_header_offset, kLocalHeaderSize + name_size + extra_size, data_limits_[index],
                  &header_end)) {
    return damaged();
  }
  Bytes rest(name_size + extra_size);
  GRIX_TRY_STATUS(input_->read_at(entry.local_header_offset + kLocalHeaderSize, rest));
  const std::string_view raw_name = as_text(ByteView(rest.data(), name_size));
  const ByteView extra(rest.data() + name_size, extra_size);
  // Names are compared after decoding, each with its own flags and extra data, so the two headers
  // may encode the same name differently.
  if (load16(header + 8) != entry.method || decode_name(raw_name, flags, extra) != entry.name) return damaged();
  // With this flag the CRC and sizes follow the data, and the header fields need not hold them, so
  // there is nothing to compare.
  if ((flags & kFlagDataDescriptor) != 0) return ok_status();

  ZipEntry local;
  local.compressed_size = load32(header + 18);
  local.uncompressed_size = load32(header + 22);
  // A local header has no disk number; 0 is no placeholder, so none is looked for in the extra
  // field.
  std::uint32_t disk = 0;
  if (!apply_zip64_extra(extra, local, &disk)) return damaged();
  if (load32(header + 14) != entry.crc32 || local.compressed_size != entry.compressed_size ||
      local.uncompressed_size != entry.uncompressed_size) {
    return damaged();
  }
  return ok_status();
}

// The sink may have received data by the time an error is returned, so its contents count only
// when the status is ok.
Status ZipReader::read_entry(std::size_t index, ByteSink& sink) const {
  GRIX_TRY_STATUS(check_supported(index));
  // Plain indexing is enough, since check_supported() has already gone through at().
  const ZipEntry& entry = entries_[index];
  const std::string label = quote_entry_name(entry.name);

  std::uint8_t header[kLocalHeaderSize];
  GRIX_TRY_STATUS(input_->read_at(entry.local_header_offset, header));
  if (load32(header) != kLocalHeaderSignature) {
    return make_error(invalid_archive("damaged local header of entry " + label));
  }
  std::uint64_t data_offset = 0;
  std::uint64_t data_end = 0;
  // The data starts after the local header's own name and extra field. A header at 100 with an
  // 8-byte name and 28 extra bytes puts it at 100 + 30 + 36 = 166.
  if (!add_within(entry.local_header_offset,
                  kLocalHeaderSize + std::uint64_t{load16(header + 26)} + load16(header + 28),
                  data_limits_[index], &data_offset) ||
      !add_within(data_offset, entry.compressed_size, data_limits_[index], &data_end)) {
    return make_error(invalid_archive("data of entry " + label + " overlaps other data"));
  }

  // Both decoding paths below write through this sink, so they share the same size and CRC checks.
  // Its CRC starts at 0, the value for empty data.
  VerifyingSink verifying(sink, entry, label);
  // Some writers store an empty file as a compressed entry without any data.
  if (entry.compressed_size == 0 && entry.uncompressed_size == 0) return verifying.finish();
  // Both sizes are limited, which keeps the two buffers to 32 MiB together; larger Deflate entries
  // take the streaming path.
  if (entry.method == kMethodDeflate && entry.uncompressed_size <= kWholeBufferLimit &&
      entry.compressed_size <= kWholeBufferLimit) {
    const auto compressed_size = static_cast<std::size_t>(entry.compressed_size);
    const auto output_size = static_cast<std::size_t>(entry.uncompressed_size);
    // Left uninitialised: both are filled before use, and zeroing 16 MiB per entry costs time.
    std::unique_ptr<std::uint8_t[]> compressed(new std::uint8_t[compressed_size]);
    std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[output_size]);
    GRIX_TRY_STATUS(input_->read_at(data_offset, std::span(compressed.get(), compressed_size)));
    // Allocated after the read and freed before the result is examined, so no early return can
    // leak it.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return os_error(ENOMEM);
    std::size_t produced = 0;
    // Asking for the produced size makes short output a success here; finish() then reports it as
    // a size mismatch.
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        decompressor, compressed.get(), compressed_size, output.get(), output_size, nullptr, &produced);
    libdeflate_free_decompressor(decompressor);
    // The data decodes to more than the declared size, so it gets the same message as
    // VerifyingSink gives in the streaming path.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return verifying.size_mismatch();
    if (rc != LIBDEFLATE_SUCCESS) {
      return make_error(invalid_archive("damaged Deflate data in entry " + label));
    }
    if (produced > 0) GRIX_TRY_STATUS(verifying.write(ByteView(output.get(), produced)));
    return verifying.finish();
  }

  // Limited to the compressed size, so a decoder cannot read on into the next entry.
  EntrySource source(*input_, data_offset, entry.compressed_size);
  const EntryCoding coding{entry.method, entry.flags, entry.uncompressed_size};
  GRIX_TRY_STATUS(decode_entry_data(coding, source, verifying, label));
  return verifying.finish();
}

Result<Bytes> ZipReader::read_entry_bytes(std::size_t index, std::uint64_t max_size) const {
  const ZipEntry& entry = entries_.at(index);
  // The declared size is enough to test: read_entry() fails when the data decodes to more, so
  // `out` stays within max_size and the space reserved.
  if (entry.uncompressed_size > max_size) {
    return make_error(unsupported_feature("entry " + quote_entry_name(entry.name) +
                                          " is too large to read into memory"));
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(entry.uncompressed_size));
  BytesSink sink(out);
  GRIX_TRY_STATUS(read_entry(index, sink));
  return out;
}

}  // namespace grix::archive
