#pragma once

#include <cstdint>
#include <span>

namespace grix::platform {

// Fills `out` from the operating system's random source. Stops the program with "OS RNG failed"
// when the source cannot deliver: weak randomness would silently weaken every nonce and salt.
void fill_os_random(std::span<std::uint8_t> out);

}  // namespace grix::platform
