#pragma once

#include <string>
#include <string_view>

namespace grix {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 encoding of the code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart).
std::string to_valid_utf8(std::string_view text);

}  // namespace grix
