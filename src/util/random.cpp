/*
 * Takes random bytes from getrandom and asks /dev/urandom only for the part still unfilled; if
 * that fails too, the program stops, so callers never get a partly random buffer.
 */
#include "util/random.h"

#include <fcntl.h>
#include <sys/random.h>

#include <array>
#include <cstddef>

#include "util/fatal.h"
#include "util/posix_file.h"

namespace grix {
namespace {

bool fill_from_urandom(std::span<std::uint8_t> out) {
  Result<UniqueFd> fd = open_fd("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (!fd.ok()) return false;
  Result<std::size_t> read = read_fully(fd->get(), out);
  // A short read counts as failure, since the tail would keep its old bytes.
  return read.ok() && *read == out.size();
}

}  // namespace

void fill_os_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may deliver fewer bytes than asked, so each round continues at `done`.
    const ssize_t n = retry_on_interrupt([&] { return ::getrandom(out.data() + done, out.size() - done, 0); });
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == out.size()) return;
  if (!fill_from_urandom(out.subspan(done))) fatal("OS RNG failed");
}

Bytes random_bytes(std::size_t count) {
  Bytes out(count, 0);
  if (count > 0) fill_os_random(out);
  return out;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> raw{};
  fill_os_random(raw);
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits: 0xff becomes 0xbf, so this hex digit is 8, 9, a or b.
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string hex = to_hex(raw);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace grix
