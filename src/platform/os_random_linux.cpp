/*
 * Fills a buffer through getrandom, repeating after short reads and interrupted calls. If that
 * stops early, /dev/urandom supplies the rest, and the program ends when this falls short too.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/os_random.h"
#include "util/fatal.h"

namespace grix::platform {
namespace {

bool fill_from_urandom(std::uint8_t* data, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

void fill_os_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == out.size()) return;
  // Continues behind the bytes already delivered: with 20 of 32 done, it asks for 12 at offset 20.
  if (!fill_from_urandom(out.data() + done, out.size() - done)) fatal("OS RNG failed");
}

}  // namespace grix::platform
