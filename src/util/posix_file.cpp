/*
 * Wraps descriptor system calls so that a failure comes back as a value, with errno read before
 * another call can change it. Opening and duplicating put the new descriptor in a UniqueFd first,
 * so a -1 becomes an owner with nothing to close. The four transfer loops share one pattern:
 * `done` moves the buffer pointer forward and shrinks the length still asked for.
 */
#include "util/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "util/os_error.h"

namespace grix {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The member is already -1 when the result is looked at, so the destructor closes nothing more,
// even after a failure. An empty owner reports success.
Status UniqueFd::close() {
  // Not retried on EINTR: Linux has released the descriptor already, and a retry could close one
  // that another thread opened meanwhile.
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return os_error();
  return ok_status();
}

Result<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  return open_fd_at(AT_FDCWD, path.c_str(), flags, mode);
}

Result<UniqueFd> open_fd_at(int dir_fd, const char* name, int flags, mode_t mode) {
  // An open can wait (a named pipe without O_NONBLOCK, a slow device) and be interrupted.
  UniqueFd fd(retry_on_interrupt([&] { return ::openat(dir_fd, name, flags, mode); }));
  if (!fd.valid()) return os_error();
  return fd;
}

Result<UniqueFd> duplicate_fd(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return os_error();
  return copy;
}

Result<std::size_t> read_fully(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = retry_on_interrupt([&] { return ::read(fd, out.data() + done, out.size() - done); });
    if (n < 0) return os_error();
    if (n == 0) break;
    // If 100 bytes are wanted and 60 arrive, the next read asks for 40 at position 60.
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> pread_fully(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = retry_on_interrupt(
        [&] { return ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done)); });
    if (n < 0) return os_error();
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status write_fully(int fd, ByteView data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = retry_on_interrupt([&] { return ::write(fd, data.data() + done, data.size() - done); });
    if (n < 0) return os_error();
    // Without this exit a zero result would leave `done` unchanged and the loop would never end.
    if (n == 0) return make_error("failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Status pwrite_fully(int fd, ByteView data, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = retry_on_interrupt(
        [&] { return ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done)); });
    if (n < 0) return os_error();
    if (n == 0) return make_error("failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<bool> wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and end before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{fd, POLLIN, 0};
    // poll takes an int; a longer wait is capped and continued by the next round.
    const auto timeout = std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max());
    const int ready = ::poll(&readable, 1, static_cast<int>(timeout));
    // Error and hang-up events count as ready too; the caller's read then reports them.
    if (ready > 0) return true;
    if (ready == 0) continue;  // the deadline is checked again
    if (errno != EINTR) return os_error();
    // Interrupted: wait again for the time that is left.
  }
}

}  // namespace grix
