// UTF-8 validation and Unicode white space, for texts that come out of decryption or from the page.
#pragma once

#include <string>
#include <string_view>

namespace grix::unicode {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Picks the fastest of the implementations below that the processor can run.
bool is_valid_utf8(std::string_view text);

// The implementations: byte by byte, and in blocks of 16 (SSSE3) or 32 bytes (AVX2). The block-wise
// ones may only be called where cpu_has says the processor runs them.
enum class Utf8Checker { kScalar, kSsse3, kAvx2 };
bool cpu_has(Utf8Checker checker);
bool is_valid_utf8_scalar(std::string_view text);
bool is_valid_utf8_ssse3(std::string_view text);
bool is_valid_utf8_avx2(std::string_view text);

// True for the characters with the Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. (U+200B, the
// zero-width space, is not white space.)
bool is_white_space(char32_t c);

// `text` without leading and trailing white space (as is_white_space defines it). Bytes that are
// not part of a well-formed UTF-8 sequence count as non-white characters.
std::string_view trim_white_space(std::string_view text);

// `text` lower-cased as far as matters when the result is compared with lowercase ASCII keys (file
// extensions, MIME types): A to Z become a to z and the Kelvin sign U+212A becomes "k", the one
// other character whose full lowercase form is plain ASCII; every other byte is kept as it is.
// Equal to a lowercase ASCII key exactly when the full Unicode lowercase form of `text` is; the
// same holds for starting with such a key unless the key ends in "i" (U+0130 lowers to "i" and a
// combining dot).
std::string lower_for_ascii_keys(std::string_view text);

}  // namespace grix::unicode
