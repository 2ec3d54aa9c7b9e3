/*
 * Draws bytes from the OS random source and shapes 16 of them into UUID text.
 */
#include "crypto/random.h"

#include <array>

#include "platform/os_random.h"

namespace grix::crypto {

Bytes random_bytes(std::size_t count) {
  Bytes out(count, 0);
  if (count > 0) platform::fill_os_random(out);
  return out;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> raw{};
  platform::fill_os_random(raw);
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0f) | 0x40);  // version 4
  // Keeps six random bits: 0xff becomes 0xbf, so the fourth group starts with 8, 9, a or b.
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string hex = to_hex(raw);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace grix::crypto
