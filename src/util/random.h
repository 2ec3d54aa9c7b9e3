// The operating system's random source, and what is made from it: random bytes and random UUIDs.
// It sits at the bottom because the file layer names its temporary files with random UUIDs; the
// crypto layer takes its salts, nonces and keys from here as well (crypto/random.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "util/bytes.h"

namespace grix {

// Fills `out` from the operating system's random source. Stops the program with "OS RNG failed"
// when the source cannot deliver: weak randomness would silently weaken every nonce and salt.
void fill_os_random(std::span<std::uint8_t> out);

// Exactly `count` bytes from the OS random source (an empty string for 0, without asking the OS).
Bytes random_bytes(std::size_t count);

// A new random version-4 UUID in lowercase hyphenated form.
std::string new_uuid_v4();

}  // namespace grix
