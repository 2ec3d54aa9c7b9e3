/*
 * Builds a Deflate ZIP archive in a replacement file, compressing on worker threads and writing
 * from the caller's thread. An add call registers an entry, makes room in a memory budget and
 * queues one job, or one per chunk for a large file. Results are written in queue order, so the
 * layout does not depend on which worker ends first. The first error is kept and returned by later
 * add and finish calls. finish() drains the queue, writes the directory, verifies the result and
 * only then commits it.
 */
#include "archive/zip_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <optional>

#include "archive/dos_time.h"
#include "archive/entry_name.h"
#include "archive/tree_walk.h"
#include "archive/worker_pool.h"
#include "archive/zip_format.h"
#include "archive/zip_verify.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/posix_file.h"
#include "util/replacement_file.h"

namespace grix::archive {
namespace {

using namespace zip;

constexpr int kLevel = 6;
constexpr std::uint32_t kExternalAttributes = 0100600u << 16;  // a regular file, owner read/write
constexpr std::size_t kOutputBufferSize = 1u << 20;
// Deflate matches reach back at most 32 KiB, so giving a chunk more of the data before it would
// gain nothing.
constexpr std::size_t kDictionarySize = 32768;
// Charged against the in-flight budget for every piece, so that many tiny entries are bounded too.
constexpr std::size_t kPieceOverhead = 4096;
// Keeps lengths well inside the 32-bit counters of z_stream, to which compress_chunk casts without
// a check.
constexpr std::size_t kMaxChunkSize = 64u << 20;

Error changed_error(const std::filesystem::path& path) {
  return make_error(path.string() + " changed while it was being archived");
}

Result<UniqueFd> open_regular(const std::filesystem::path& path, bool follow_links) {
  // O_NONBLOCK: a FIFO swapped in after the check must not block the open; O_NOFOLLOW: nor may a
  // link swapped in where a listing saw a file lead out of the tree.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd(path, flags));
  struct stat st{};
  // The type is checked on the open descriptor rather than the path, so the file checked is the
  // file read.
  if (::fstat(fd.get(), &st) != 0) return os_error();
  if (!S_ISREG(st.st_mode)) return changed_error(path);
  return fd;
}

// Reads exactly `size` bytes at `offset`; a file that ends early has changed since it was listed.
Status read_exact(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size,
                  const std::filesystem::path& path) {
  GRIX_TRY_ASSIGN(const std::size_t read, pread_fully(fd, std::span<std::uint8_t>(out, size), offset));
  if (read < size) return changed_error(path);
  return ok_status();
}

// Fails when the file holds more than `size` bytes.
Status expect_end(int fd, std::uint64_t size, const std::filesystem::path& path) {
  std::uint8_t probe = 0;
  // For a file listed at 100 bytes this asks for the byte at offset 100: getting none means the
  // file still ends there, getting one means it grew.
  GRIX_TRY_ASSIGN(const std::size_t read, pread_fully(fd, std::span<std::uint8_t>(&probe, 1), size));
  return read == 0 ? ok_status() : Status(changed_error(path));
}

// The compressed form of one entry, or of one chunk of a large file.
struct Piece {
  Bytes data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
};

// Compression state owned by one worker thread and reused for every job it runs.
struct WorkerContext {
  WorkerContext() = default;
  // Both handles are freed in the destructor, so a copy would free them twice.
  WorkerContext(const WorkerContext&) = delete;
  WorkerContext& operator=(const WorkerContext&) = delete;
  ~WorkerContext() {
    if (deflate != nullptr) libdeflate_free_compressor(deflate);
    if (zlib_ready) deflateEnd(&zlib);
  }
  libdeflate_compressor* deflate = nullptr;
  z_stream zlib{};
  bool zlib_ready = false;
};

// The compressor is allocated on a worker's first whole-entry job and kept for later ones. Empty
// input also yields a short valid stream, so an empty entry needs no other method.
Result<Piece> compress_whole(WorkerContext& context, ByteView input) {
  if (context.deflate == nullptr) {
    context.deflate = libdeflate_alloc_compressor(kLevel);
    if (context.deflate == nullptr) return os_error(ENOMEM);
  }
  Piece piece;
  piece.data.resize(libdeflate_deflate_compress_bound(context.deflate, input.size()));
  const std::size_t n = libdeflate_deflate_compress(context.deflate, input.data(), input.size(),
                                                    piece.data.data(), piece.data.size());
  // libdeflate returns 0 when the output does not fit; the buffer has the worst-case size, so this
  // is not expected.
  if (n == 0) return make_error("Deflate compression failed");
  piece.data.resize(n);
  piece.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, input.data(), input.size()));
  piece.size = input.size();
  return piece;
}

// One chunk of a large file as part of a single Deflate stream: primed with the bytes before it so
// that matches may reach back across the cut, and ended with a sync flush (an empty stored block
// that ends on a byte boundary) unless it is the last chunk, which ends the stream.
Result<Piece> compress_chunk(WorkerContext& context, ByteView dictionary, ByteView input, bool last) {
  z_stream& z = context.zlib;
  // The first chunk on a worker sets the stream up; later ones reset it, which drops the old
  // history but keeps the allocations. Negative window bits select raw Deflate, without the zlib
  // header and trailer, as ZIP requires.
  if (!context.zlib_ready) {
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return os_error(ENOMEM);
    }
    context.zlib_ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    return make_error("Deflate compression failed");
  }
  // Must come after the init or reset and before the first deflate call. The first chunk of a file
  // has no dictionary.
  if (!dictionary.empty() &&
      deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
    return make_error("Deflate compression failed");
  }
  Piece piece;
  piece.data.resize(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  std::size_t produced = 0;
  for (;;) {
    // Set anew on each pass, because growing the buffer may move it.
    z.next_out = piece.data.data() + produced;
    z.avail_out = static_cast<uInt>(piece.data.size() - produced);
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    produced = piece.data.size() - z.avail_out;
    if (rc == Z_STREAM_ERROR) return make_error("Deflate compression failed");
    // A sync flush is complete only when the input is used up and output room is left over; a full
    // buffer may mean that more is waiting. The last chunk ends only at Z_STREAM_END.
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0);
    if (done) break;
    if (z.avail_out == 0) piece.data.resize(piece.data.size() * 2);
  }
  piece.data.resize(produced);
  // Covers this chunk's input without the dictionary, so that combining the chunks' CRCs counts no
  // byte twice.
  piece.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, input.data(), input.size()));
  piece.size = input.size();
  return piece;
}

}  // namespace

// Jobs touch only `cancelled` and their worker's context. The entries, the queue and the offsets
// belong to the calling thread, which is why they have no lock.
struct ZipWriter::State {
  struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    bool zip64_local = false;  // the local header carries a ZIP64 field for the sizes
    std::uint64_t offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  // One queued piece. `first` makes write_front emit the local header, `last` completes the entry;
  // a small entry is one piece with both set.
  struct Pending {
    std::size_t entry;
    bool first;
    bool last;
    std::size_t cost;
    std::future<Result<Piece>> piece;
  };
  using Work = std::function<Result<Piece>(WorkerContext&)>;

  std::filesystem::path destination;
  std::optional<ReplacementFile> file;  // the archive until finish() puts it in place
  int fd = -1;                          // file's descriptor while it is written
  ZipWriterOptions options;
  unsigned threads = 1;
  DosDateTime modified;
  dev_t temp_dev = 0;
  ino_t temp_ino = 0;
  std::optional<std::pair<dev_t, ino_t>> destination_id;

  std::vector<Entry> entries;
  std::deque<Pending> pending;
  std::size_t max_pending = 0;
  // The summed `cost` of the pending pieces: submit adds to it, write_front takes away.
  std::size_t buffered = 0;
  // The archive's length so far, including bytes still in out_buffer, so it can be ahead of the
  // file.
  std::uint64_t offset = 0;
  Bytes out_buffer;

  bool finished = false;
  std::optional<Error> error;
  std::atomic<bool> cancelled{false};
  std::unique_ptr<WorkerContext[]> contexts;
  std::unique_ptr<WorkerPool> pool;  // stopped first: its jobs use the members above

  ~State() {
    // Jobs that have not started then skip their compression. The workers must be gone before
    // `contexts` is destroyed.
    cancelled = true;
    pool.reset();
    file.reset();  // without finish(), the archive goes away
  }

  // Later failures return the first error as well, so a "cancelled" result from a job cannot hide
  // the cause.
  Error fail(Error e) {
    if (!error) {
      error = e;
      cancelled = true;
      if (file) file->discard();
      fd = -1;
    }
    return *error;
  }

  Status check_usable() const {
    if (error) return *error;
    if (finished) return make_error("the archive is already finished");
    return ok_status();
  }

  // Compares device and inode, so the unfinished archive and the file it will replace are
  // recognised under any path or hard link. Without this, adding the tree that holds the
  // destination could pack the archive into itself.
  bool is_self(const struct stat& st) const {
    if (st.st_dev == temp_dev && st.st_ino == temp_ino) return true;
    return destination_id && destination_id->first == st.st_dev && destination_id->second == st.st_ino;
  }

  Result<std::size_t> new_entry(std::string_view name, bool zip64_local) {
    std::string text = lossy_utf8(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Checked after the conversion, because the converted text is what gets stored, with a 16-bit
    // length. A bad name fails the whole archive, not just this entry.
    if (text.empty() || text.size() > kMax16) return fail(make_error("invalid entry name"));
    Entry entry;
    entry.flags = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
                      ? kFlagUtf8
                      : 0;
    entry.name = std::move(text);
    entry.zip64_local = zip64_local || options.force_zip64;
    entries.push_back(std::move(entry));
    // An index, not a reference: `entries` may reallocate while pieces of this entry are still
    // pending.
    return entries.size() - 1;
  }

  // Writes finished entries until a piece of `cost` bytes fits in the in-flight budget.
  Status admit(std::size_t cost) {
    // With a budget of 100 MiB, 90 in use and a cost of 20, the oldest pieces are written until 20
    // fits. An empty queue ends the loop whatever the cost, so a piece larger than the whole
    // budget is still accepted, alone.
    while (!pending.empty() &&
           (buffered + cost > options.max_buffered_bytes || pending.size() >= max_pending)) {
      GRIX_TRY_STATUS(write_front());
    }
    return ok_status();
  }

  void submit(std::size_t entry, bool first, bool last, std::size_t cost, Work work) {
    // A promise cannot be copied; sharing it keeps the job copyable. The cancelled branch sets a
    // value too, so that the future always becomes ready there.
    auto promise = std::make_shared<std::promise<Result<Piece>>>();
    // The order of this queue decides the order in the archive, so all pieces of an entry must be
    // submitted one after another.
    pending.push_back(Pending{entry, first, last, cost, promise->get_future()});
    buffered += cost;
    pool->submit([this, promise, work = std::move(work)](unsigned worker) {
      if (cancelled) {
        promise->set_value(make_error("cancelled"));
        return;
      }
      promise->set_value(work(contexts[worker]));
    });
  }

  Status write_front() {
    Pending next = std::move(pending.front());
    pending.pop_front();
    buffered -= next.cost;
    // Waits for the oldest piece even when later ones are ready.
    Result<Piece> piece = next.piece.get();
    if (!piece.ok()) return fail(piece.error());
    Entry& entry = entries[next.entry];
    if (next.first) {
      // Known only now, since it depends on the compressed size of everything written before.
      entry.offset = offset;
      if (next.last) {
        entry.crc = piece->crc;
        entry.compressed_size = piece->data.size();
        entry.size = piece->size;
      }
      GRIX_TRY_STATUS(write_local_header(entry, next.last));
    }
    GRIX_TRY_STATUS(write_out(piece->data));
    if (!(next.first && next.last)) {
      // The CRC starts at 0 over no bytes, so the first chunk's CRC comes out unchanged; each
      // later call extends it by `size` bytes without needing the data again.
      entry.crc = static_cast<std::uint32_t>(
          crc32_combine(entry.crc, piece->crc, static_cast<z_off_t>(piece->size)));
      entry.compressed_size += piece->data.size();
      entry.size += piece->size;
      if (next.last) GRIX_TRY_STATUS(patch_local_header(entry));
    }
    return ok_status();
  }

  Status write_local_header(const Entry& entry, bool sizes_known) {
    // Without a ZIP64 field both sizes must fit in 32 bits. For a chunked entry they are unknown
    // here, so patch_local_header makes this check.
    if (!entry.zip64_local && sizes_known && (entry.size >= kMax32 || entry.compressed_size >= kMax32)) {
      return fail(make_error(unsupported_feature("entry " + quote_entry_name(entry.name) + " grew past 4 GiB")));
    }
    Bytes header;
    RecordBuilder b(header);
    b.u32(kLocalHeaderSignature);
    b.u16(entry.zip64_local ? kVersionZip64 : kVersionDeflate);
    b.u16(entry.flags);
    b.u16(kMethodDeflate);
    b.u16(modified.time);
    b.u16(modified.date);
    b.u32(sizes_known ? entry.crc : 0);
    // kMax32 in both fields sends readers to the ZIP64 field. That takes 20 bytes: a 4-byte head
    // and two 8-byte sizes, uncompressed first, the reverse of the 32-bit pair.
    if (entry.zip64_local) {
      b.u32(kMax32);
      b.u32(kMax32);
    } else {
      b.u32(sizes_known ? static_cast<std::uint32_t>(entry.compressed_size) : 0);
      b.u32(sizes_known ? static_cast<std::uint32_t>(entry.size) : 0);
    }
    b.u16(static_cast<std::uint16_t>(entry.name.size()));
    b.u16(entry.zip64_local ? 20 : 0);
    b.text(entry.name);
    if (entry.zip64_local) {
      b.u16(kZip64ExtraId);
      b.u16(16);
      b.u64(sizes_known ? entry.size : 0);
      b.u64(sizes_known ? entry.compressed_size : 0);
    }
    return write_out(header);
  }

  // Fills in the CRC and sizes of an entry whose header was written before its data was known.
  Status patch_local_header(const Entry& entry) {
    // The header may still be in the buffer, and the patch must land on bytes already in the file.
    // pwrite leaves the file position alone, so later appends continue at the end.
    GRIX_TRY_STATUS(flush_buffer());
    std::uint8_t crc[4];
    store32(crc, entry.crc);
    // The CRC follows the 4-byte signature and five 16-bit fields: 4 + 10 = 14. The 32-bit sizes
    // follow it at 18 and 22.
    Status written = pwrite_fully(fd, crc, entry.offset + 14);
    if (!written.ok()) return fail(written.error());
    if (entry.zip64_local) {
      std::uint8_t sizes[16];
      store64(sizes, entry.size);
      store64(sizes + 8, entry.compressed_size);
      // Skips the fixed header, the name and the field's 4-byte head: with a header at 1000 and a
      // 5-byte name, the sizes begin at 1000 + 30 + 5 + 4 = 1039.
      written = pwrite_fully(fd, sizes, entry.offset + kLocalHeaderSize + entry.name.size() + 4);
    } else {
      if (entry.size >= kMax32 || entry.compressed_size >= kMax32) {
        return fail(make_error(unsupported_feature("entry " + quote_entry_name(entry.name) + " grew past 4 GiB")));
      }
      std::uint8_t sizes[8];
      store32(sizes, static_cast<std::uint32_t>(entry.compressed_size));
      store32(sizes + 4, static_cast<std::uint32_t>(entry.size));
      written = pwrite_fully(fd, sizes, entry.offset + 18);
    }
    if (!written.ok()) return fail(written.error());
    return ok_status();
  }

  Status write_central_directory() {
    const std::uint64_t directory_offset = offset;
    const bool force = options.force_zip64;
    Bytes record;
    for (const Entry& entry : entries) {
      record.clear();
      // Each value moves to the ZIP64 field on its own. A small entry that starts beyond 4 GiB
      // needs only its offset there: extra_size is 8, and the whole field takes 12 bytes.
      const bool big_size = force || entry.size >= kMax32;
      const bool big_compressed = force || entry.compressed_size >= kMax32;
      const bool big_offset = force || entry.offset >= kMax32;
      const std::uint16_t extra_size = static_cast<std::uint16_t>(
          8 * (static_cast<int>(big_size) + static_cast<int>(big_compressed) + static_cast<int>(big_offset)));
      RecordBuilder b(record);
      b.u32(kCentralHeaderSignature);
      b.u16(kMadeByUnix);
      // An entry with a ZIP64 local header needs the higher version even when its final values fit
      // in 32 bits.
      b.u16(extra_size != 0 || entry.zip64_local ? kVersionZip64 : kVersionDeflate);
      b.u16(entry.flags);
      b.u16(kMethodDeflate);
      b.u16(modified.time);
      b.u16(modified.date);
      b.u32(entry.crc);
      b.u32(big_compressed ? kMax32 : static_cast<std::uint32_t>(entry.compressed_size));
      b.u32(big_size ? kMax32 : static_cast<std::uint32_t>(entry.size));
      b.u16(static_cast<std::uint16_t>(entry.name.size()));
      b.u16(extra_size == 0 ? 0 : static_cast<std::uint16_t>(extra_size + 4));
      b.u16(0);  // comment
      b.u16(0);  // disk
      b.u16(0);  // internal attributes
      b.u32(kExternalAttributes);
      b.u32(big_offset ? kMax32 : static_cast<std::uint32_t>(entry.offset));
      b.text(entry.name);
      if (extra_size != 0) {
        b.u16(kZip64ExtraId);
        b.u16(extra_size);
        // The format fixes this order, and readers learn which values are present from the kMax32
        // markers above, so both places must use the same conditions.
        if (big_size) b.u64(entry.size);
        if (big_compressed) b.u64(entry.compressed_size);
        if (big_offset) b.u64(entry.offset);
      }
      GRIX_TRY_STATUS(write_out(record));
    }
    // Taken before the end records are added, so it covers the central headers alone.
    const std::uint64_t directory_size = offset - directory_offset;
    const std::uint64_t count = entries.size();
    record.clear();
    RecordBuilder b(record);
    // `>=` rather than `>`, because a value equal to the limit would be read as the marker for
    // "see ZIP64".
    if (force || count >= kMax16 || directory_size >= kMax32 || directory_offset >= kMax32) {
      const std::uint64_t record_offset = offset;
      b.u32(kZip64EndOfCentralDirSignature);
      // The stored size leaves out the signature and this field itself, 4 + 8 bytes: 56 - 12 = 44.
      b.u64(kZip64EndOfCentralDirSize - 12);
      b.u16(kMadeByUnix);
      b.u16(kVersionZip64);
      b.u32(0);  // this disk
      b.u32(0);  // disk of the central directory
      b.u64(count);
      b.u64(count);
      b.u64(directory_size);
      b.u64(directory_offset);
      b.u32(kZip64LocatorSignature);
      b.u32(0);
      b.u64(record_offset);
      b.u32(1);  // disks in total
    }
    // 70,000 entries are stored as 65,535 here, with the full count in the ZIP64 record. A small
    // archive with force_zip64 set keeps its real values in these fields.
    const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16));
    b.u32(kEndOfCentralDirSignature);
    b.u16(0);
    b.u16(0);
    b.u16(count16);
    b.u16(count16);
    b.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, kMax32)));
    b.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, kMax32)));
    b.u16(0);  // comment
    GRIX_TRY_STATUS(write_out(record));
    return flush_buffer();
  }

  // Appends `data` to the archive. Small records gather in the buffer; a large piece goes to the
  // file directly, but only after everything buffered before it, so that the file holds the bytes
  // in the order they were given.
  Status write_out(ByteView data) {
    // Pieces of 512 KiB or more skip the copy into the 1 MiB buffer.
    if (data.size() >= kOutputBufferSize / 2) {
      GRIX_TRY_STATUS(flush_buffer());
      Status written = options.write(fd, data);
      if (!written.ok()) return fail(written.error());
    } else {
      if (out_buffer.size() + data.size() > kOutputBufferSize) GRIX_TRY_STATUS(flush_buffer());
      out_buffer.insert(out_buffer.end(), data.begin(), data.end());
    }
    offset += data.size();
    return ok_status();
  }

  Status flush_buffer() {
    Status written = out_buffer.empty() ? ok_status() : options.write(fd, out_buffer);
    out_buffer.clear();
    if (!written.ok()) return fail(written.error());
    return ok_status();
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

ZipWriter::~ZipWriter() = default;

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const std::filesystem::path& destination,
                                                     ZipWriterOptions options) {
  auto state = std::make_unique<State>();
  struct stat st{};
  // A failed stat is not an error here: a destination that does not exist yet just leaves
  // destination_id empty.
  if (::stat(destination.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    state->destination_id = std::make_pair(st.st_dev, st.st_ino);
  }
  if (destination.filename().empty()) return os_error(EISDIR);
  state->destination = destination;
  GRIX_TRY_ASSIGN(ReplacementFile file, ReplacementFile::create(destination, 0600, options.temp));
  state->file.emplace(std::move(file));
  state->fd = state->file->fd();
  if (::fstat(state->fd, &st) != 0) return os_error();
  state->temp_dev = st.st_dev;
  state->temp_ino = st.st_ino;

  // The lower bound gives each chunk after the first a full dictionary. Raising whole_file_limit
  // to at least chunk_size means a chunked file has two chunks or more, so its first piece is
  // never also its last.
  options.chunk_size = std::clamp<std::size_t>(options.chunk_size, kDictionarySize, kMaxChunkSize);
  options.whole_file_limit = std::max(options.whole_file_limit, options.chunk_size);
  state->modified = to_dos_date_time(options.modified_at.value_or(std::chrono::system_clock::now()));
  const unsigned threads = WorkerPool::resolve_thread_count(options.threads);
  state->options = options;
  state->threads = threads;
  // With 8 threads, 4 * 8 + 16 = 48 pieces may wait.
  state->max_pending = 4 * std::size_t{threads} + 16;
  state->contexts = std::make_unique<WorkerContext[]>(threads);
  state->pool = std::make_unique<WorkerPool>(threads);
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(state)));
}

std::size_t ZipWriter::entry_count() const { return state_->entries.size(); }

Result<bool> ZipWriter::add_file(const std::filesystem::path& source, std::string_view name) {
  return add_source(source, name, /*follow_links=*/true);
}

Result<bool> ZipWriter::add_source(const std::filesystem::path& source, std::string_view name, bool follow_links) {
  State& s = *state_;
  GRIX_TRY_STATUS(s.check_usable());
  struct stat st{};
  const int looked = follow_links ? ::stat(source.c_str(), &st) : ::lstat(source.c_str(), &st);
  // These cases return false before an entry is registered, so the caller can go on. Once an entry
  // exists, a problem with its file fails the archive.
  if (looked != 0 || !S_ISREG(st.st_mode) || s.is_self(st)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);

  if (size <= s.options.whole_file_limit) {
    GRIX_TRY_ASSIGN(std::size_t entry, s.new_entry(name, false));
    // Counts input and output together: a file of 1 MiB costs 2,097,152 + 4,096 = 2,101,248 bytes.
    const std::size_t cost = 2 * static_cast<std::size_t>(size) + kPieceOverhead;
    GRIX_TRY_STATUS(s.admit(cost));
    // The job opens the file itself, so waiting files hold no descriptors. Its error surfaces when
    // write_front reaches the piece, possibly in a later add call or in finish().
    s.submit(entry, true, true, cost, [source, size, follow_links](WorkerContext& context) -> Result<Piece> {
      GRIX_TRY_ASSIGN(const UniqueFd file, open_regular(source, follow_links));
      Bytes data(static_cast<std::size_t>(size));
      GRIX_TRY_STATUS(read_exact(file.get(), 0, data.data(), data.size(), source));
      GRIX_TRY_STATUS(expect_end(file.get(), size, source));
      return compress_whole(context, data);
    });
    return true;
  }

  // A large file: its chunks are compressed in parallel from one shared descriptor. The local
  // header reserves a ZIP64 field when the compressed size could reach 4 GiB (Deflate adds at
  // most a few bytes per 16 KiB of incompressible data).
  Result<UniqueFd> file = open_regular(source, follow_links);
  if (!file.ok()) return s.fail(file.error());
  // Shared by the chunk jobs; the descriptor closes when the last of them lets go.
  const auto handle = std::make_shared<const UniqueFd>(std::move(file).value());
  // A size of 4,260,000,000 gives 4,294,329,826, just below the limit, so no field is reserved;
  // 4,261,000,000 gives 4,295,337,638 and reserves one. This must be settled now, since the field
  // cannot be inserted once data follows the header.
  const bool zip64 = size + size / 128 + (1u << 20) >= kMax32;
  GRIX_TRY_ASSIGN(std::size_t entry, s.new_entry(name, zip64));
  const std::uint64_t chunk = s.options.chunk_size;
  // Rounds up: 10 MiB in chunks of 4 MiB gives 3, starting at 0, 4 and 8 MiB, the last 2 MiB long.
  const std::uint64_t chunks = (size + chunk - 1) / chunk;
  for (std::uint64_t k = 0; k < chunks; ++k) {
    const std::uint64_t start = k * chunk;
    const auto length = static_cast<std::size_t>(std::min(chunk, size - start));
    const auto dictionary = static_cast<std::size_t>(std::min<std::uint64_t>(start, kDictionarySize));
    const bool last = k + 1 == chunks;
    const std::size_t cost = 2 * (length + dictionary) + kPieceOverhead;
    GRIX_TRY_STATUS(s.admit(cost));
    s.submit(entry, k == 0, last, cost,
             [handle, source, start, length, dictionary, last, size](WorkerContext& context) -> Result<Piece> {
               Bytes data(dictionary + length);
               // The dictionary is read from the file again, so no chunk waits for the one before
               // it.
               GRIX_TRY_STATUS(read_exact(handle->get(), start - dictionary, data.data(), data.size(), source));
               if (last) GRIX_TRY_STATUS(expect_end(handle->get(), size, source));
               return compress_chunk(context, ByteView(data.data(), dictionary),
                                     ByteView(data.data() + dictionary, length), last);
             });
  }
  return true;
}

Status ZipWriter::add_bytes(std::string_view name, Bytes data) {
  State& s = *state_;
  GRIX_TRY_STATUS(s.check_usable());
  GRIX_TRY_ASSIGN(std::size_t entry, s.new_entry(name, false));
  const std::size_t cost = 2 * data.size() + kPieceOverhead;
  GRIX_TRY_STATUS(s.admit(cost));
  auto shared = std::make_shared<const Bytes>(std::move(data));
  s.submit(entry, true, true, cost,
           [shared](WorkerContext& context) { return compress_whole(context, *shared); });
  return ok_status();
}

Result<std::vector<std::filesystem::path>> ZipWriter::add_tree(const std::filesystem::path& root,
                                                               std::string_view prefix) {
  GRIX_TRY_STATUS(state_->check_usable());
  Result<TreeListing> listing = list_tree_files(root, prefix);
  if (!listing.ok()) return state_->fail(listing.error());
  std::vector<std::filesystem::path> skipped = std::move(listing->skipped);
  for (const TreeFile& file : listing->files) {
    // A file that has vanished or become a link since the listing is reported as skipped.
    GRIX_TRY_ASSIGN(bool added, add_source(file.path, file.name, /*follow_links=*/false));
    if (!added) skipped.push_back(file.path);
  }
  return skipped;
}

Status ZipWriter::finish() {
  State& s = *state_;
  GRIX_TRY_STATUS(s.check_usable());
  while (!s.pending.empty()) GRIX_TRY_STATUS(s.write_front());
  GRIX_TRY_STATUS(s.write_central_directory());
  // The contents must reach the disk before commit() puts the file in place; otherwise a crash
  // could leave the destination replaced but incomplete.
  if (::fsync(s.fd) != 0) return s.fail(os_error());
  s.pool.reset();  // every piece is written; the threads are done

  std::vector<WrittenEntry> written;
  written.reserve(s.entries.size());
  for (const State::Entry& entry : s.entries) {
    written.push_back({entry.name, entry.crc, entry.compressed_size, entry.size, entry.offset});
  }
  // Runs before the commit, so an archive that fails to read back is discarded and the existing
  // destination stays.
  if (Status checked = verify_written_archive(s.file->content_path(), written, s.threads); !checked.ok()) {
    return s.fail(checked.error());
  }
  if (Status placed = s.file->commit(); !placed.ok()) return s.fail(placed.error());
  s.fd = -1;
  s.finished = true;
  return ok_status();
}

}  // namespace grix::archive
