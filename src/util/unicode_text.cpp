#include "util/unicode_text.h"

#include <cstdint>
#include <cstring>


#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace grix::unicode {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

// The code point that starts at `text[pos]` and the number of bytes it takes. A byte that does not
// start a complete sequence counts as one character that is not white space.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (b0 < 0x80) return b0;
  const std::size_t need = b0 >= 0xf0 ? 3 : b0 >= 0xe0 ? 2 : b0 >= 0xc0 ? 1 : 0;
  if (need == 0 || text.size() - pos <= need) return 0xfffd;
  char32_t c = static_cast<char32_t>(b0) & (0x7fU >> (need + 1));  // payload bits of the lead byte
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return 0xfffd;
    c = (c << 6) | (b & 0x3fU);
  }
  length = need + 1;
  return c;
}

}  // namespace

bool is_valid_utf8_scalar(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Sixteen ASCII bytes at a time: most of a note is ASCII.
#ifdef __SSE2__
    while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) p += 16;
#endif
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    // Then byte by byte up to the next run of ASCII.
    while (p < end) {
      const unsigned char b0 = *p;
      if (b0 < 0x80) {
        ++p;
        if (p < end && *p < 0x80) break;  // back to the fast loops
        continue;
      }
      std::size_t need;
      unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
      if (b0 >= 0xc2 && b0 <= 0xdf) {
        need = 1;
      } else if (b0 >= 0xe0 && b0 <= 0xef) {
        need = 2;
        if (b0 == 0xe0) lo = 0xa0;  // no overlong three-byte forms
        if (b0 == 0xed) hi = 0x9f;  // no surrogates
      } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        need = 3;
        if (b0 == 0xf0) lo = 0x90;  // no overlong four-byte forms
        if (b0 == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
      } else {
        return false;
      }
      if (static_cast<std::size_t>(end - p) <= need) return false;
      if (p[1] < lo || p[1] > hi) return false;
      for (std::size_t i = 2; i <= need; ++i) {
        if (!is_continuation(p[i])) return false;
      }
      p += need + 1;
    }
  }
  return true;
}


#if defined(__x86_64__) || defined(__i386__)
namespace {

// Block-wise validation after Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per
// Byte" (2021): three table lookups classify every pair of adjacent bytes, and the positions that
// must be the second to fourth byte of a sequence are checked against them.
constexpr std::uint8_t kTooShort = 1 << 0;
constexpr std::uint8_t kTooLong = 1 << 1;
constexpr std::uint8_t kOverlong3 = 1 << 2;
constexpr std::uint8_t kTooLarge = 1 << 3;
constexpr std::uint8_t kSurrogate = 1 << 4;
constexpr std::uint8_t kOverlong2 = 1 << 5;
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;
constexpr std::uint8_t kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

// Indexed by the high nibble of the first byte of a pair.
alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0xxx: ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10xx: continuation
    kTooShort | kOverlong2,                                                          // 1100: 2-byte lead
    kTooShort,                                                                       // 1101: 2-byte lead
    kTooShort | kOverlong3 | kSurrogate,                                             // 1110: 3-byte lead
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                              // 1111: 4-byte lead
};
// Indexed by the low nibble of the first byte of a pair.
alignas(16) constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
    kLarge | kSurrogate, kLarge, kLarge,
};
// Indexed by the high nibble of the second byte of a pair.
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 1000
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 1001
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 1010
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 1011
    kTooShort, kTooShort, kTooShort, kTooShort,
};
// A byte above these at the end of a block starts a sequence that needs bytes of the next block.
alignas(16) constexpr std::uint8_t kIncompleteMax[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                         0xff, 0xff, 0xff, 0xf0 - 1, 0xe0 - 1, 0xc0 - 1};

__m128i load_table(const std::uint8_t (&table)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

struct Utf8Tables {
  __m128i byte_1_high = load_table(kByte1High);
  __m128i byte_1_low = load_table(kByte1Low);
  __m128i byte_2_high = load_table(kByte2High);
  __m128i incomplete_max = load_table(kIncompleteMax);
};

struct Utf8State {
  __m128i error = _mm_setzero_si128();
  __m128i prev_input = _mm_setzero_si128();
  __m128i prev_incomplete = _mm_setzero_si128();
};

__attribute__((target("ssse3"))) inline void check_utf8_block(const Utf8Tables& t, Utf8State& s, __m128i input) {
  // No shortcut for ASCII blocks: in text that mixes scripts a branch on it would mostly mispredict.
  const __m128i low_nibble = _mm_set1_epi8(0x0f);
  const __m128i prev1 = _mm_alignr_epi8(input, s.prev_input, 15);
  const __m128i special = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(t.byte_1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble)),
                    _mm_shuffle_epi8(t.byte_1_low, _mm_and_si128(prev1, low_nibble))),
      _mm_shuffle_epi8(t.byte_2_high, _mm_and_si128(_mm_srli_epi16(input, 4), low_nibble)));
  const __m128i prev2 = _mm_alignr_epi8(input, s.prev_input, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, s.prev_input, 13);
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xe0 - 0x80))),
                                 _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xf0 - 0x80)))),
                    _mm_set1_epi8(static_cast<char>(0x80)));
  s.error = _mm_or_si128(s.error, _mm_xor_si128(must_continue, special));
  s.prev_incomplete = _mm_subs_epu8(input, t.incomplete_max);
  s.prev_input = input;
}

}  // namespace

__attribute__((target("ssse3"))) bool is_valid_utf8_ssse3(std::string_view text) {
  const Utf8Tables tables;
  Utf8State state;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  for (; left >= 16; p += 16, left -= 16) {
    check_utf8_block(tables, state, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  if (left > 0) {
    alignas(16) std::uint8_t tail[16] = {};  // zeros are ASCII: a cut-off sequence shows as too short
    std::memcpy(tail, p, left);
    check_utf8_block(tables, state, _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  const __m128i error = _mm_or_si128(state.error, state.prev_incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xffff;
}

namespace {

// The same with 32-byte blocks. The byte shuffles work within each 16-byte half, so the tables are
// repeated in both halves, and the bytes before a block come from a lane-crossing permute.
__attribute__((target("avx2"))) inline __m256i broadcast_table(const std::uint8_t (&table)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

struct Utf8Tables32 {
  __m256i byte_1_high;
  __m256i byte_1_low;
  __m256i byte_2_high;
  __m256i incomplete_max;
};

struct Utf8State32 {
  __m256i error;
  __m256i prev_input;
  __m256i prev_incomplete;
};

__attribute__((target("avx2"))) inline void check_utf8_block32(const Utf8Tables32& t, Utf8State32& s,
                                                                __m256i input) {
  // No shortcut for ASCII blocks: in text that mixes scripts a branch on it would mostly mispredict.
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  // The previous block's high half followed by this block's low half.
  const __m256i shifted = _mm256_permute2x128_si256(s.prev_input, input, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(input, shifted, 15);
  const __m256i prev2 = _mm256_alignr_epi8(input, shifted, 14);
  const __m256i prev3 = _mm256_alignr_epi8(input, shifted, 13);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(t.byte_1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble)),
                       _mm256_shuffle_epi8(t.byte_1_low, _mm256_and_si256(prev1, low_nibble))),
      _mm256_shuffle_epi8(t.byte_2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xe0 - 0x80))),
                                       _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xf0 - 0x80)))),
                       _mm256_set1_epi8(static_cast<char>(0x80)));
  s.error = _mm256_or_si256(s.error, _mm256_xor_si256(must_continue, special));
  s.prev_incomplete = _mm256_subs_epu8(input, t.incomplete_max);
  s.prev_input = input;
}

}  // namespace

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(std::string_view text) {
  // Only the top half's limits matter: the block's last three bytes lie there.
  alignas(16) static constexpr std::uint8_t kNoLimit[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const Utf8Tables32 tables{
      broadcast_table(kByte1High), broadcast_table(kByte1Low), broadcast_table(kByte2High),
      _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(kIncompleteMax)),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kNoLimit)))};
  Utf8State32 state{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t left = text.size();
  for (; left >= 32; p += 32, left -= 32) {
    check_utf8_block32(tables, state, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  if (left > 0) {
    alignas(32) std::uint8_t tail[32] = {};  // zeros are ASCII: a cut-off sequence shows as too short
    std::memcpy(tail, p, left);
    check_utf8_block32(tables, state, _mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  const __m256i error = _mm256_or_si256(state.error, state.prev_incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

bool cpu_has(Utf8Checker checker) {
  switch (checker) {
    case Utf8Checker::kScalar: return true;
    case Utf8Checker::kSsse3: return __builtin_cpu_supports("ssse3");
    case Utf8Checker::kAvx2: return __builtin_cpu_supports("avx2");
  }
  return false;
}
#else
bool cpu_has(Utf8Checker checker) { return checker == Utf8Checker::kScalar; }
bool is_valid_utf8_ssse3(std::string_view text) { return is_valid_utf8_scalar(text); }
bool is_valid_utf8_avx2(std::string_view text) { return is_valid_utf8_scalar(text); }
#endif

bool is_valid_utf8(std::string_view text) {
  if (cpu_has(Utf8Checker::kAvx2)) return is_valid_utf8_avx2(text);
  if (cpu_has(Utf8Checker::kSsse3)) return is_valid_utf8_ssse3(text);
  return is_valid_utf8_scalar(text);
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower_for_ascii_keys(std::string_view text) {
  static constexpr std::string_view kKelvinSign = "\xe2\x84\xaa";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i, kKelvinSign.size()) == kKelvinSign) {
      out.push_back('k');
      i += kKelvinSign.size() - 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace grix::unicode
