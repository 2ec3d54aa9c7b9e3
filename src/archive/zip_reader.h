// Reading ZIP archives made by any common tool, and refusing damaged or hostile ones with a clear
// text. Only what the central directory describes is read; local headers are used just to find
// where an entry's data begins.
//
// Safety: the reader allocates in proportion to the archive's real size, never to sizes an
// archive declares; entries are decoded piece by piece into a sink, each entry's output is cut
// off as soon as it passes its declared size, and every entry's CRC-32 and size are checked.
// Entries whose data would overlap another entry or the central directory (the trick behind
// "overlapping" zip bombs) make the whole archive invalid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/dos_time.h"
#include "archive/stream.h"
#include "util/bytes.h"
#include "util/result.h"

namespace grix::archive {

struct ZipEntry {
  // The stored name as UTF-8: taken as is when flagged as UTF-8 or already valid UTF-8, from the
  // Info-ZIP Unicode path field when present, else decoded from code page 437. Not yet checked
  // for safety: see safe_relative_path in archive/entry_name.h.
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  DosDateTime modified;  // as stored; not interpreted

  bool is_directory() const;
  bool is_encrypted() const;
};

// Random access to the bytes of an archive.
class RandomAccessInput {
 public:
  virtual ~RandomAccessInput() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `out.size()` bytes at `offset`. Safe to call from several threads at once.
  virtual Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// The largest central directory the reader loads (about three million entries).
inline constexpr std::uint64_t kMaxCentralDirectorySize = 256u << 20;

class ZipReader {
 public:
  // Opens the archive at `path` and reads its central directory. Errors: the OS text when the
  // file cannot be opened ("No such file or directory (os error 2)", "Is a directory (os error
  // 21)"), "invalid Zip archive: ..." for a file that is not a ZIP archive or whose directory is
  // damaged, "unsupported Zip feature: ..." for split archives. Nothing is decoded yet.
  static Result<ZipReader> open_file(const std::filesystem::path& path);

  // The same over an archive held in memory.
  static Result<ZipReader> open_memory(Bytes data);

  // The entries in central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Fails when entry `index` cannot be decoded at all: "unsupported Zip feature: encrypted
  // entry <name>" or "unsupported Zip feature: compression method <m> of entry <name>".
  Status check_supported(std::size_t index) const;

  // Decodes entry `index` into `sink`, in pieces of at most 16 MiB. Fails with the errors of
  // check_supported, "invalid Zip archive: damaged local header of entry <name>", "... damaged
  // <method> data in entry <name>", "... size mismatch in entry <name>" (detected as soon as the
  // output passes the declared size), "... CRC-32 mismatch in entry <name>", the OS text of a
  // failed read, or the sink's error. On failure the sink may have received part of the data.
  // Several threads may read entries of one reader at the same time.
  Status read_entry(std::size_t index, ByteSink& sink) const;

  // Checks that the local header of entry `index` agrees with its central directory record: the
  // signature, the method, the name, and, unless the entry leaves them to a data descriptor, the
  // CRC-32 and both sizes (from the header's ZIP64 field where it defers to one). read_entry uses
  // the local header only to find the data; a writer's own check of what it wrote needs more.
  // Errors: "invalid Zip archive: damaged local header of entry <name>", or the OS text of a
  // failed read.
  Status check_local_header(std::size_t index) const;

  // Decodes entry `index` into memory; refuses an entry declaring more than `max_size` bytes.
  Result<Bytes> read_entry_bytes(std::size_t index, std::uint64_t max_size) const;

 private:
  ZipReader() = default;
  static Result<ZipReader> open(std::shared_ptr<const RandomAccessInput> input);
  Status read_directory();

  std::shared_ptr<const RandomAccessInput> input_;
  std::vector<ZipEntry> entries_;
  // Per entry: the length of the stored name, and the offset where the next entry or the central
  // directory begins, which the entry's data must not pass.
  std::vector<std::uint16_t> raw_name_sizes_;
  std::vector<std::uint64_t> data_limits_;
  std::uint64_t directory_offset_ = 0;
};

}  // namespace grix::archive
