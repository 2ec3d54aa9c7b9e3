/*
 * Reads go through one open step and end when a read comes back shorter than the room offered, so
 * a file that changes size while being read is still read to its end. Writes take one of two
 * paths: replacing a file goes through ReplacementFile, while a new file goes through NewFile as
 * create, any number of appends, then finish. NewFile's done_ flag decides who must delete the
 * file: while it is false, the object owns a partly written file and unlinks it on failure or
 * destruction.
 */
#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/os_error.h"
#include "util/posix_file.h"
#include "util/replacement_file.h"

namespace grix {
namespace {

// How much more read_file_into makes room for when a file turns out longer than it was when opened.
constexpr std::size_t kGrowStep = 65536;

// Inside the vault nothing is followed, and nothing planted there (a named pipe) holds the open.
int read_flags(LastLink last) {
  // Opening a named pipe read-only normally waits for a writer; O_NONBLOCK makes it return at
  // once.
  return O_RDONLY | O_CLOEXEC | (last == LastLink::kRefuse ? O_NOFOLLOW | O_NONBLOCK : 0);
}

}  // namespace

Status write_all_to_fd(int fd, ByteView data) { return write_fully(fd, data); }

Result<Bytes> read_file(const fs::path& path, LastLink last) {
  Bytes out;
  GRIX_TRY_ASSIGN(std::span<std::uint8_t> content, read_file_into(path, out, last));
  // Cuts off the spare room: a 10-byte file is read into an 11-byte buffer, then trimmed to 10.
  out.resize(content.size());
  return out;
}

Result<UniqueFd> open_for_reading(const fs::path& path, LastLink last) { return open_fd(path, read_flags(last)); }

// The returned span points into `buffer`, so it holds only until the buffer is next resized or
// reused. Bytes past the span may be left from an earlier file.
Result<std::span<std::uint8_t>> read_file_into(const fs::path& path, Bytes& buffer, LastLink last) {
  GRIX_TRY_ASSIGN(UniqueFd fd, open_for_reading(path, last));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  // One byte more than the file's size, so that reaching its end needs no second pass.
  const auto expected = static_cast<std::size_t>(st.st_size) + 1;
  if (buffer.size() < expected) buffer.resize(expected);
  std::size_t done = 0;
  for (;;) {
    // Without this growth `rest` would be empty, 0 < 0 would be false, and the loop would never
    // end.
    if (done == buffer.size()) buffer.resize(buffer.size() + kGrowStep);  // the file grew meanwhile
    // Rebuilt on each pass because the resize may have moved the memory.
    const std::span<std::uint8_t> rest(buffer.data() + done, buffer.size() - done);
    GRIX_TRY_ASSIGN(const std::size_t n, read_fully(fd.get(), rest));
    done += n;
    if (n < rest.size()) break;  // the end of the file
  }
  return std::span<std::uint8_t>(buffer.data(), done);
}

// Each view is valid only during its `sink` call, since the next read overwrites the buffer. After
// a failure the sink may already have received earlier pieces.
Status read_file_chunks(const fs::path& path, const std::function<void(ByteView)>& sink, LastLink last) {
  GRIX_TRY_ASSIGN(UniqueFd fd, open_for_reading(path, last));
  Bytes buffer(kReadChunkSize);
  for (;;) {
    GRIX_TRY_ASSIGN(const std::size_t n, read_fully(fd.get(), buffer));
    // Skips the empty last read of an empty file or one whose size is an exact multiple of the
    // piece size.
    if (n > 0) sink(ByteView(buffer.data(), n));
    if (n < buffer.size()) return ok_status();  // the end of the file
  }
}

Status sync_directory(const fs::path& dir) {
  // A bare file name has an empty parent path, which stands for the current folder.
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (::fsync(fd.get()) != 0) return os_error();
  return ok_status();
}

Status write_file_atomic(const fs::path& path, ByteView data) {
  return write_file_atomic(path, data, write_all_to_fd);
}

Status write_file_atomic(const fs::path& path, ByteView data, const ContentWriter& write, unsigned mode,
                         TempFile temp) {
  GRIX_TRY_ASSIGN(ReplacementFile file, ReplacementFile::create(path, mode, temp));
  // A failed write returns before commit, so `path` is not replaced.
  GRIX_TRY_STATUS(write(file.fd(), data));
  return file.commit();
}

Status write_new_file(const fs::path& path, ByteView data) { return write_new_file(path, data, write_all_to_fd); }

Result<NewFile> NewFile::create(const fs::path& path, ContentWriter write) {
  NewFile file;
  // O_EXCL refuses an existing file. done_ is still true here, so a failed open never unlinks a
  // file that belongs to someone else.
  GRIX_TRY_ASSIGN(file.fd_, open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  file.path_ = path;
  file.write_ = std::move(write);
  file.done_ = false;
  return file;
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      write_(std::move(other.write_)),
      done_(std::exchange(other.done_, true)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // An unfinished file held by the target is deleted before its path is overwritten.
    remove();
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    write_ = std::move(other.write_);
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

NewFile::~NewFile() { remove(); }

// Setting done_ first makes a second call do nothing.
void NewFile::remove() {
  if (done_) return;
  done_ = true;
  fd_.reset();
  ::unlink(path_.c_str());
}

Status NewFile::append(ByteView data) {
  if (done_) return make_error("the new file was already finished or removed");
  Status written = write_(fd_.get(), data);
  if (!written.ok()) remove();
  return written;
}

Status NewFile::finish() {
  if (done_) return make_error("the new file was already finished or removed");
  // The error is captured before remove() runs, whose system calls could change errno.
  Status synced = ::fsync(fd_.get()) == 0 ? ok_status() : Status(os_error());
  // close can still report a write error, so done_ stays false until it succeeds. Only the file is
  // synced here; sync_directory covers its name in the folder.
  if (synced.ok()) synced = fd_.close();
  if (!synced.ok()) {
    remove();
    return synced;
  }
  done_ = true;
  return ok_status();
}

Status write_new_file(const fs::path& path, ByteView data, const ContentWriter& write) {
  GRIX_TRY_ASSIGN(NewFile file, NewFile::create(path, write));
  GRIX_TRY_STATUS(file.append(data));
  return file.finish();
}

Status remove_file_if_exists(const fs::path& path) {
  // ENOENT also covers a missing folder along the path.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

}  // namespace grix
