// Whole-file reads and crash-safe writes. Error texts are the OS form "message (os error N)".
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>

#include "util/bytes.h"
#include "util/posix_file.h"
#include "util/replacement_file.h"
#include "util/result.h"

namespace grix {

namespace fs = std::filesystem;

// What a read does when the last part of the path is a symbolic link: follow it (a file the user
// chose), or refuse it with "Too many levels of symbolic links (os error 40)" without touching what
// it points at (a file inside the vault, where no link is followed).
enum class LastLink { kFollow, kRefuse };

// Opens the file for reading, as the readers below do: inside the vault (kRefuse) a named pipe
// planted there does not hold the open either.
Result<UniqueFd> open_for_reading(const fs::path& path, LastLink last = LastLink::kFollow);

// Reads the whole file.
Result<Bytes> read_file(const fs::path& path, LastLink last = LastLink::kFollow);

// Reads the whole file into `buffer`, reusing its memory (it is only ever grown, never shrunk), and
// returns the part that holds the content. For reading many files in a row without allocating for
// each.
Result<std::span<std::uint8_t>> read_file_into(const fs::path& path, Bytes& buffer,
                                               LastLink last = LastLink::kFollow);

// The piece size of read_file_chunks.
inline constexpr std::size_t kReadChunkSize = std::size_t{1} << 20;

// Reads the whole file in pieces of at most kReadChunkSize, handing each to `sink` in order.
Status read_file_chunks(const fs::path& path, const std::function<void(ByteView)>& sink,
                        LastLink last = LastLink::kFollow);

// Writes all of `data` to the open file `fd`, or fails with the OS error text. The writers below
// take it as a parameter so that a test can pass one that fails part-way, standing in for a full
// disk or a crash in the middle of a save.
using ContentWriter = std::function<Status(int fd, ByteView data)>;

// The real content writer: write(2) until everything is written (EINTR and short writes handled).
Status write_all_to_fd(int fd, ByteView data);

// Replaces `path` with `data` so that a crash leaves either the old or the new content
// (util/replacement_file.h): writes an unnamed file in the same folder (or, where the file system
// has none, a hidden temporary file), syncs it, puts it in place of `path` and syncs the folder.
// A failure or a kill leaves `path` as it was and no new file behind. `path` itself is never
// opened: a link or a named pipe there is replaced, not written through or waited on. The new file
// gets `mode` (less the umask). Errors: the OS text ("Is a directory (os error 21)" when `path` is
// a folder).
Status write_file_atomic(const fs::path& path, ByteView data);
Status write_file_atomic(const fs::path& path, ByteView data, const ContentWriter& write, unsigned mode = 0600,
                         TempFile temp = TempFile::kUnnamed);

// A file that must not exist yet (a new blob), written piece by piece and synced by finish().
// Until then a failure, or dropping it, removes the partly written file.
class NewFile {
 public:
  // Fails when `path` exists (or with the OS text). `write` writes each piece (see ContentWriter).
  static Result<NewFile> create(const fs::path& path, ContentWriter write = write_all_to_fd);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const fs::path& path() const { return path_; }

  // Appends `data`. A failure removes the file.
  Status append(ByteView data);

  // Syncs and closes the file, which then stays. A failure removes it.
  Status finish();

 private:
  NewFile() = default;
  void remove();

  fs::path path_;
  UniqueFd fd_;
  ContentWriter write_;
  bool done_ = true;  // finished or removed
};

// Writes a file that must not exist yet (a new blob) in one piece, as NewFile does.
Status write_new_file(const fs::path& path, ByteView data);
Status write_new_file(const fs::path& path, ByteView data, const ContentWriter& write);

// Removes a file; a file that is already gone is not an error.
Status remove_file_if_exists(const fs::path& path);

// Syncs a directory so that a rename or creation inside it survives a crash.
Status sync_directory(const fs::path& dir);

}  // namespace grix
