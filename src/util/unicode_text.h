// UTF-8 validation and Unicode white space, for texts that come out of decryption or from the page.
#pragma once

#include <string_view>

namespace grix::unicode {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Uses SSSE3 where the processor has it.
bool is_valid_utf8(std::string_view text);

// The same check one byte at a time, for processors without SSSE3.
bool is_valid_utf8_scalar(std::string_view text);

// True for the characters with the Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. (U+200B, the
// zero-width space, is not white space.)
bool is_white_space(char32_t c);

// `text` without leading and trailing white space (as is_white_space defines it). Bytes that are
// not part of a well-formed UTF-8 sequence count as non-white characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace grix::unicode
