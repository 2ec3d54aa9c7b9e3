// POSIX file access, written once: the owner of a file descriptor, opens, and reads and writes
// that finish their whole job through signals (EINTR) and short transfers.
//
// Every failure is the OS text "message (os error N)" (util/os_error.h), so callers pass it on or
// put their own context around it; the error also carries the OS error number (Error::os_code) for
// a caller that treats one failure differently from the others (a missing file, say).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "util/bytes.h"
#include "util/result.h"

namespace grix {

// An open file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership: the caller closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes it now, ignoring what close says (for reading, or after a failure).
  void reset();
  // Closes it now and reports a failed close, which on some file systems is where written data is
  // lost. The descriptor is gone either way (Linux frees it even when close fails).
  Status close();

 private:
  int fd_ = -1;
};

// Calls `call` (a system call returning -1 and setting errno on failure) again for as long as a
// signal interrupted it before it did anything. For the calls without a better fitting function
// below (accept, recv, flock, getrandom...).
template <class Call>
auto retry_on_interrupt(Call&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// open(2) of `path` with exactly `flags` (and `mode` when they create the file).
Result<UniqueFd> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);

// openat(2): `name` inside the open folder `dir_fd` (or AT_FDCWD).
Result<UniqueFd> open_fd_at(int dir_fd, const char* name, int flags, mode_t mode = 0);

// A second descriptor of the same open file, closed on exec like every descriptor opened here.
Result<UniqueFd> duplicate_fd(int fd);

// Reads from the file position until `out` is full or the file ends, and returns how many bytes it
// read: fewer than out.size() only when the file ended first.
Result<std::size_t> read_fully(int fd, std::span<std::uint8_t> out);

// The same from `offset`, leaving the file position alone (several threads may read one file).
Result<std::size_t> pread_fully(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// Writes all of `data` at the file position. A device that takes nothing more fails with "failed
// to write whole buffer".
Status write_fully(int fd, ByteView data);

// The same at `offset`, leaving the file position alone.
Status pwrite_fully(int fd, ByteView data, std::uint64_t offset);

// Waits until `fd` has something to read (or its other end closed), but no longer than `deadline`;
// a signal does not end the wait early. False when the deadline came first.
Result<bool> wait_readable(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace grix
