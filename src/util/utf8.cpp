/*
 * Checks, encodes and repairs UTF-8. The repair walks the bytes once: sequence_length either
 * accepts a sequence, which is copied as it stands, or measures the ill-formed part, which becomes
 * one U+FFFD. The plain validity test goes to the unicode helper instead.
 */
#include "util/utf8.h"

#include "util/unicode_text.h"

#include <cstdint>

namespace grix {
namespace {

// Length of the well-formed sequence at `p`, or 0 with `bad` set to the length of the ill-formed
// part to replace.
std::size_t sequence_length(std::string_view text, std::size_t p, std::size_t& bad) {
  const auto b0 = static_cast<std::uint8_t>(text[p]);
  if (b0 < 0x80) return 1;
  std::size_t extra = 0;
  // These bounds hold for the second byte only, narrowed below for four lead bytes; later bytes
  // take the full 80 to BF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    if (p + i >= text.size()) {
      bad = i;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(text[p + i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      // The offending byte is not counted, so it is tried again as a start: E2 82 41 gives 2, then
      // 41 is kept as "A".
      bad = i;
      return 0;
    }
  }
  return extra + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return unicode::is_valid_utf8(text); }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(text, p, bad);
    if (n > 0) {
      out.append(text.substr(p, n));
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      // At least 1 whenever the length is 0, so the loop always advances.
      p += bad;
    }
  }
  return out;
}

}  // namespace grix
