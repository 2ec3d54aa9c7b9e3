// Searches through the text of JSON strings eight bytes at a time. Large payloads and replies are
// nearly all string text, and the bytes that need a closer look ('"', '\\', control characters,
// non-ASCII) are rare in it: finding the next one a word at a time instead of a byte at a time is
// what makes reading and writing them run at memory speed.
//
// Every mask below is exact per byte (no carry crosses from one byte into the next), so the first
// marked byte is the first byte that matches, in either byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace grix::json {
namespace scan_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;

// High bit set in each byte of `word` that is below `limit` (1 to 0x80).
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned limit) {
  // (b & 0x7F) + (0x80 - limit) reaches 0x80 exactly when b & 0x7F >= limit, and stays below 0x100.
  return ~(((word & kLowBits) + kOnes * (0x80 - limit)) | word) & kHighBits;
}

// High bit set in each byte of `word` equal to `c` (below 0x80).
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return bytes_below(word ^ (kOnes * c), 1); }

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The index (0 to 7) of the first byte in memory whose high bit is set in `mask` (not zero).
inline unsigned first_marked(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(mask)) / 8;
  }
}

constexpr bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

}  // namespace scan_detail

// High bit set in the bytes of `word` that end a plain stretch of string text: control characters,
// '"', '\\', and every byte of 0x80 and above (part of a non-ASCII character, to be checked).
constexpr std::uint64_t special_bytes(std::uint64_t word) {
  using namespace scan_detail;
  return bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\') | (word & kHighBits);
}

// The first byte in [p, end) that is a control character, '"', '\\' or 0x80 and above; `end` when
// there is none.
inline const char* find_special_byte(const char* p, const char* end) {
  using namespace scan_detail;
  while (end - p >= 8) {
    if (const std::uint64_t special = special_bytes(load_word(p)); special != 0) return p + first_marked(special);
    p += 8;
  }
  while (p < end && !is_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first '"' or '\\' in [p, end); `end` when there is none. Inside checked JSON these are the
// only bytes that matter to find where a string ends.
inline const char* find_quote_or_backslash(const char* p, const char* end) {
  using namespace scan_detail;
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    if (const std::uint64_t found = bytes_equal(word, '"') | bytes_equal(word, '\\'); found != 0) {
      return p + first_marked(found);
    }
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

// High bit set in the bytes of `word` that a JSON string never holds as they are: control
// characters, '"' and '\\'. Bytes of 0x80 and above are not marked.
constexpr std::uint64_t escaped_bytes(std::uint64_t word) {
  using namespace scan_detail;
  return bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
}

// The first control character, '"' or '\\' in [p, end); `end` when there is none. For text whose
// UTF-8 is checked apart, in one pass over the whole of it: non-ASCII bytes do not stop the scan.
inline const char* find_escaped_byte(const char* p, const char* end) {
  using namespace scan_detail;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
    const __m128i found =
        _mm_or_si128(controls, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    if (const auto marks = static_cast<unsigned>(_mm_movemask_epi8(found)); marks != 0) {
      return p + std::countr_zero(marks);
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    if (const std::uint64_t found = escaped_bytes(load_word(p)); found != 0) return p + first_marked(found);
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}

}  // namespace grix::json
