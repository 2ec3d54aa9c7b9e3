#pragma once

#include <cstddef>
#include <string>

#include "util/bytes.h"

namespace grix::crypto {

// Exactly `count` bytes from the OS random source (an empty string for 0, without asking the OS).
Bytes random_bytes(std::size_t count);

// A new random version-4 UUID in lowercase hyphenated form.
std::string new_uuid_v4();

}  // namespace grix::crypto
