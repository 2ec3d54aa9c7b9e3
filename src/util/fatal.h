#pragma once

#include <string_view>

namespace grix {

// Stops the program with `message` on standard error. Reserved for conditions that no input can
// cause (a failing OS random source, a failing key derivation with fixed parameters): continuing
// after them could store data under a weak or unknown key.
[[noreturn]] void fatal(std::string_view message);

}  // namespace grix
