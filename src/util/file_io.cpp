#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/replacement_file.h"

namespace grix {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status write_and_sync(Fd& fd, ByteView data, const ContentWriter& write) {
  GRIX_TRY_STATUS(write(fd.get(), data));
  if (::fsync(fd.get()) != 0) return os_error();
  if (fd.close() != 0) return os_error();
  return ok_status();
}

// Inside the vault nothing is followed, and nothing planted there (a named pipe) holds the open.
int read_flags(LastLink last) {
  return O_RDONLY | O_CLOEXEC | (last == LastLink::kRefuse ? O_NOFOLLOW | O_NONBLOCK : 0);
}

}  // namespace

Status write_all_to_fd(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error();
    if (n == 0) return make_error("failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<Bytes> read_file(const fs::path& path, LastLink last) {
  Bytes out;
  GRIX_TRY_ASSIGN(std::span<std::uint8_t> content, read_file_into(path, out, last));
  out.resize(content.size());
  return out;
}

Result<std::span<std::uint8_t>> read_file_into(const fs::path& path, Bytes& buffer, LastLink last) {
  Fd fd(::open(path.c_str(), read_flags(last)));
  if (!fd.valid()) return os_error();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  // One byte more than the file's size, so that reaching its end needs no second pass.
  const auto expected = static_cast<std::size_t>(st.st_size) + 1;
  if (buffer.size() < expected) buffer.resize(expected);
  std::size_t done = 0;
  for (;;) {
    if (done == buffer.size()) buffer.resize(buffer.size() + 65536);  // the file grew meanwhile
    ssize_t n = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error();
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return std::span<std::uint8_t>(buffer.data(), done);
}

Status read_file_chunks(const fs::path& path, const std::function<void(ByteView)>& sink, LastLink last) {
  Fd fd(::open(path.c_str(), read_flags(last)));
  if (!fd.valid()) return os_error();
  Bytes buffer(kReadChunkSize);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error();
    if (n == 0) break;
    sink(ByteView(buffer.data(), static_cast<std::size_t>(n)));
  }
  return ok_status();
}

Status sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return os_error();
  if (::fsync(fd.get()) != 0) return os_error();
  return ok_status();
}

Status write_file_atomic(const fs::path& path, ByteView data) {
  return write_file_atomic(path, data, write_all_to_fd);
}

Status write_file_atomic(const fs::path& path, ByteView data, const ContentWriter& write, unsigned mode,
                         TempFile temp) {
  GRIX_TRY_ASSIGN(ReplacementFile file, ReplacementFile::create(path, mode, temp));
  GRIX_TRY_STATUS(write(file.fd(), data));
  return file.commit();
}

Status write_new_file(const fs::path& path, ByteView data) { return write_new_file(path, data, write_all_to_fd); }

Status write_new_file(const fs::path& path, ByteView data, const ContentWriter& write) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error();
  Status written = write_and_sync(fd, data, write);
  if (!written.ok()) {
    ::unlink(path.c_str());
    return written;
  }
  return ok_status();
}

Status remove_file_if_exists(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

}  // namespace grix
