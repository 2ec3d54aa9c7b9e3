// Writing a ZIP archive (Deflate, level 6) from files and byte strings, entries in the order they
// are added. Compression runs on a pool of threads while the caller's thread writes finished
// entries in order; memory stays bounded by a window of entries in flight.
//
// Crash safety: the archive is written to an unnamed file in the destination's folder
// (util/replacement_file.h), synced, read back, and put in place of the destination only by
// finish(). A failed, abandoned or killed archive never replaces (or damages) an earlier one and
// leaves no file behind.
//
// Format: each entry is Deflate (method 8) at level 6, not encrypted, with one modification time
// fixed when the writer is created. Files up to `whole_file_limit` are compressed in one call of
// libdeflate; larger files are split into chunks compressed in parallel by zlib (each chunk
// primed with the 32 KiB before it) and joined into one Deflate stream. ZIP64 fields are written
// only where a value needs them: from 65,535 entries on, and for sizes or offsets of 4 GiB or more.
// No data descriptors; names always use "/" and are flagged as UTF-8 when not plain ASCII.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/bytes.h"
#include "util/file_io.h"
#include "util/replacement_file.h"
#include "util/result.h"

namespace grix::archive {

struct ZipWriterOptions {
  // Compression threads; 0 means one per core.
  unsigned threads = 0;
  // The modification time of every entry, in UTC; unset: the clock when the writer is created.
  std::optional<std::chrono::system_clock::time_point> modified_at;
  // Bytes of entry data (source and compressed) allowed in flight before add_* waits for the
  // oldest piece to be written. A piece is a whole file of up to `whole_file_limit` or one chunk
  // of a larger file, so a huge file never has to be held in memory at once.
  std::size_t max_buffered_bytes = 256u << 20;
  // Files larger than this are compressed in chunks of `chunk_size`.
  std::size_t whole_file_limit = 8u << 20;
  std::size_t chunk_size = 4u << 20;
  // Writes ZIP64 fields for every entry and the ZIP64 end records even when no value needs them,
  // so that tests can check that path without writing 4 GiB.
  bool force_zip64 = false;
  // Appends bytes to the archive file. A test passes one that damages what it writes, to show
  // that finish() refuses an archive that does not read back.
  ContentWriter write = write_all_to_fd;
  // Where the archive is written until finish(): tests ask for a named file to check the path
  // taken on file systems without unnamed files.
  TempFile temp = TempFile::kUnnamed;
};

class ZipWriter {
 public:
  // Creates the unnamed file in the folder of `destination` (or a hidden temporary file beside it
  // where the file system has no unnamed files) and starts the threads. Fails with the OS text when the folder does not exist or is not writable, or when
  // `destination` is a folder ("Is a directory (os error 21)"). Nothing exists at `destination`
  // until finish() succeeds.
  static Result<std::unique_ptr<ZipWriter>> create(const std::filesystem::path& destination,
                                                   ZipWriterOptions options = {});

  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Without a successful finish(): stops the threads and drops the unfinished archive.
  ~ZipWriter();

  // Adds the regular file at `source` (links followed) as entry `name`. Returns false, adding
  // nothing, when the source's metadata cannot be read (it does not exist), when it is not a
  // regular file, or when it is this archive itself (its temporary file or the destination).
  // The file is read later, on a worker thread; a failure to read it (or a file that changes size
  // while it is read: "<path> changed while it was being archived") is returned by a later call.
  // Errors: the first error of an earlier entry, or "invalid entry name" for an empty name or one
  // longer than 65,535 bytes. After an error the writer accepts nothing more.
  Result<bool> add_file(const std::filesystem::path& source, std::string_view name);

  // Adds `data` as entry `name`. Errors as add_file.
  Status add_bytes(std::string_view name, Bytes data);

  // Adds every regular file below `root` as list_tree_files (archive/tree_walk.h) lists them,
  // named `prefix` + "/" + their path below `root`; below `root` no link is followed, not even one
  // swapped in for a listed file before it is read. Returns the paths that were skipped: links,
  // special files, files gone since the listing, and this archive itself. A missing `root` adds
  // nothing. Errors: those of list_tree_files and add_file.
  Result<std::vector<std::filesystem::path>> add_tree(const std::filesystem::path& root,
                                                      std::string_view prefix);

  // Writes the remaining entries and the central directory and syncs the file; then reads the
  // whole archive back (see verify_written_archive in archive/zip_verify.h) and only when it
  // holds exactly what was written renames it over the destination (then syncs the folder).
  // Errors: the first error of any entry, the OS text of a failed write, sync or rename, or
  // "the archive did not read back correctly: ..."; the unfinished archive is then dropped and the
  // destination left as it was.
  Status finish();

  // Entries added so far (including ones not yet written).
  std::size_t entry_count() const;

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  Result<bool> add_source(const std::filesystem::path& source, std::string_view name, bool follow_links);

  std::unique_ptr<State> state_;
};

}  // namespace grix::archive
