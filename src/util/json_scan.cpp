#include "util/json_scan.h"

#include "util/bytes.h"
#include "util/cores.h"
#include "util/json_string_scan.h"
#include "util/large_buffer.h"
#include "util/unicode_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace grix::json {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
std::uint8_t byte_at(std::string_view t, std::size_t p) { return static_cast<std::uint8_t>(t[p]); }

// Decimal magnitude of a number text whose double conversion reported "out of range": positive
// means the value is too large for a double, negative that it is too small (it then reads as 0).
bool number_overflows(std::string_view text) {
  std::size_t p = 0;
  if (p < text.size() && text[p] == '-') ++p;
  long long int_digits = 0;
  bool leading = true;
  while (p < text.size() && is_digit(text[p])) {
    if (!(leading && text[p] == '0')) {
      leading = false;
      ++int_digits;
    }
    ++p;
  }
  long long frac_zeros = 0;
  if (p < text.size() && text[p] == '.') {
    ++p;
    bool counting = int_digits == 0;
    while (p < text.size() && is_digit(text[p])) {
      if (counting && text[p] == '0') ++frac_zeros; else counting = false;
      ++p;
    }
  }
  long long exponent = 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    while (p < text.size() && is_digit(text[p])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[p] - '0');
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  long long magnitude = int_digits > 0 ? int_digits + exponent : exponent - frac_zeros;
  return magnitude > 0;
}

double to_double(std::string_view text, bool* overflow) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (overflow) *overflow = false;
  if (ec == std::errc::result_out_of_range) {
    if (number_overflows(text)) {
      if (overflow) *overflow = true;
    } else {
      value = 0;  // below the smallest double: reads as zero, as every common reader does
    }
  }
  return value;
}

// The bytes that the backslashes in `backslashes` escape: in a run of backslashes, every second
// one escapes the byte after it, counted from the run's start. `carried` says whether the first
// byte is escaped by a run that ended the bytes before, and is set for the bytes after.
std::uint64_t escaped_by_backslashes(std::uint64_t backslashes, std::uint64_t& carried) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  backslashes &= ~carried;  // an escaped backslash escapes nothing
  const std::uint64_t follows_backslash = (backslashes << 1) | carried;
  // Runs that start on an odd bit, added to the backslashes, carry through their run: the sum
  // marks, just past each run, whether the run started on an odd or an even bit.
  const std::uint64_t odd_starts = backslashes & ~kEvenBits & ~follows_backslash;
  std::uint64_t even_starts = 0;
  carried = __builtin_add_overflow(odd_starts, backslashes, &even_starts) ? 1 : 0;
  const std::uint64_t invert = even_starts << 1;
  return (kEvenBits ^ invert) & follows_backslash;
}

class Validator {
 public:
  // With `members`, the members of a top-level object are listed as they are checked.
  Validator(std::string_view text, std::vector<Member>* members) : t_(text), n_(text.size()), members_(members) {}

  Status run() {
    skip_ws();
    std::vector<char> stack;  // '[' or '{' per open container: no recursion, no depth limit
    for (;;) {
      // A value is expected at p_.
      if (p_ >= n_) return fail("EOF while parsing a value", n_);
      const char c = t_[p_];
      bool value_done = true;
      if (c == '{' || c == '[') {
        ++p_;
        skip_ws();
        const char close = c == '{' ? '}' : ']';
        if (p_ < n_ && t_[p_] == close) {
          ++p_;
        } else {
          stack.push_back(c);
          if (c == '{') GRIX_TRY_STATUS(member_key(stack.size()));
          value_done = false;
        }
      } else if (c == '"') {
        GRIX_TRY_STATUS(string());
      } else if (c == 't') {
        GRIX_TRY_STATUS(literal("true"));
      } else if (c == 'f') {
        GRIX_TRY_STATUS(literal("false"));
      } else if (c == 'n') {
        GRIX_TRY_STATUS(literal("null"));
      } else if (c == '-' || is_digit(c)) {
        const std::size_t resume = is_digit(c) && !stack.empty() && stack.back() == '[' ? integer_run(p_) : p_;
        if (resume != p_) {
          p_ = resume;  // at the ',' after the last element checked; the steps below go on from there
        } else {
          GRIX_TRY_STATUS(number());
        }
      } else {
        return fail("expected value", p_);
      }
      if (!value_done) continue;

      // After a complete value: close containers or move on to the next element or member.
      for (;;) {
        if (member_open_ && stack.size() == 1) close_member();
        skip_ws();
        if (stack.empty()) {
          if (p_ != n_) return fail("trailing characters", p_);
          return ok_status();
        }
        const char open = stack.back();
        const char close = open == '{' ? '}' : ']';
        if (p_ >= n_) return fail(open == '{' ? "EOF while parsing an object" : "EOF while parsing a list", n_);
        if (t_[p_] == ',') {
          ++p_;
          skip_ws();
          if (open == '{') GRIX_TRY_STATUS(member_key(stack.size()));
          break;  // the next value
        }
        if (t_[p_] == close) {
          ++p_;
          stack.pop_back();
          continue;
        }
        return fail(open == '{' ? "expected `,` or `}`" : "expected `,` or `]`", p_);
      }
    }
  }

 private:
  Error fail(std::string_view what, std::size_t at) const {
    return make_error(std::string(what) + position_suffix(t_, at));
  }

  void skip_ws() {
    while (p_ < n_ && is_ws(t_[p_])) ++p_;
  }

  // A key, white space and the colon; leaves p_ at the member's value. `depth` is the number of
  // open containers, this object included.
  Status member_key(std::size_t depth) {
    if (p_ >= n_) return fail("EOF while parsing an object", n_);
    if (t_[p_] != '"') return fail("key must be a string", p_);
    const std::size_t key_start = p_;
    GRIX_TRY_STATUS(string());
    const std::size_t key_end = p_;
    skip_ws();
    if (p_ >= n_) return fail("EOF while parsing an object", n_);
    if (t_[p_] != ':') return fail("expected `:`", p_);
    ++p_;
    skip_ws();
    if (members_ != nullptr && depth == 1) {
      open_member_ = Member{t_.substr(key_start, key_end - key_start), key_start, ValueRef{{}, p_}};
      member_open_ = true;
    }
    return ok_status();
  }

  // The value of the open top-level member ends at p_.
  void close_member() {
    ValueRef& value = open_member_.value;
    value.text = t_.substr(value.offset, p_ - value.offset);
    members_->push_back(open_member_);
    member_open_ = false;
  }

  Status literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i >= n_) return fail("EOF while parsing a value", n_);
      if (t_[p_ + i] != word[i]) return fail("expected ident", p_ + i);
    }
    p_ += word.size();
    return ok_status();
  }

  // A file sent as byte values is one long array of small integers separated by commas. This
  // checks such a run element by element, deciding each element's length (1 to 3 digits) without a
  // branch: the lengths vary at random, which defeats branch prediction. It returns the position of
  // the comma after the last element it checked, or `start` when it checked none; the ordinary
  // steps then take over, so any element it stops at (a longer number, a fraction, a sign, white
  // space, an error) is read the ordinary way.
  std::size_t integer_run(std::size_t start) const {
    auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10); };
    std::size_t last_comma = start;
    std::size_t q = start;
    while (q + 4 <= n_) {
      const char c0 = t_[q];
      const unsigned d1 = digit(t_[q + 1]);
      const unsigned d2 = d1 & digit(t_[q + 2]);
      const unsigned d3 = d2 & digit(t_[q + 3]);
      const std::size_t length = 1 + d1 + d2;
      const char after = t_[q + length];
      const unsigned ok = digit(c0) & (d3 ^ 1u) & static_cast<unsigned>(!(c0 == '0' && d1)) &
                          static_cast<unsigned>(after == ',');
      if (!ok) break;
      last_comma = q + length;
      q = last_comma + 1;
    }
    return last_comma;
  }

  Status number() {
    const std::size_t start = p_;
    if (t_[p_] == '-') ++p_;
    if (p_ >= n_ || !is_digit(t_[p_])) return fail("invalid number", p_);
    if (t_[p_] == '0') {
      ++p_;
    } else {
      while (p_ < n_ && is_digit(t_[p_])) ++p_;
    }
    bool plain_integer = true;
    if (p_ < n_ && t_[p_] == '.') {
      ++p_;
      if (p_ >= n_ || !is_digit(t_[p_])) return fail("invalid number", p_);
      while (p_ < n_ && is_digit(t_[p_])) ++p_;
      plain_integer = false;
    }
    if (p_ < n_ && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < n_ && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= n_ || !is_digit(t_[p_])) return fail("invalid number", p_);
      while (p_ < n_ && is_digit(t_[p_])) ++p_;
      plain_integer = false;
    }
    // Integers of up to 300 digits are finite as doubles; only longer ones and those written with
    // a fraction or exponent can overflow.
    if (!plain_integer || p_ - start > 300) {
      bool overflow = false;
      to_double(t_.substr(start, p_ - start), &overflow);
      if (overflow) return fail("number out of range", start);
    }
    return ok_status();
  }

  // A string is first passed over the quick way: stopping only at '"', '\\' and control
  // characters, and checking its UTF-8 in one pass over the whole of it afterwards. Large arguments
  // are mostly one string of escaped JSON full of accented text, where stopping at each non-ASCII
  // character made the check the slowest step of a save. Whatever that pass does not accept is
  // walked again byte by byte from the string's start, so the error reported is the first problem
  // in the text, with its position, as before.
  Status string() {
    const std::size_t open = p_;
    if (string_quickly()) return ok_status();
    p_ = open;
    return string_exactly();
  }

  // True, with p_ after the string that opens at p_, when it is well-formed; false (p_ anywhere)
  // when it is not or has something only string_exactly describes.
  bool string_quickly() {
    const char* const base = t_.data();
    const char* const end = base + n_;
    const char* const first = base + p_ + 1;
    const char* p = first;
#ifdef __SSE2__
    if (end - first >= 16) {
      // A short ASCII string (most keys, names and ids) is done with one look at 16 bytes.
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
      const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
      const auto others = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')))));
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (quotes != 0) {
        const unsigned before_quote = (quotes & (0U - quotes)) - 1U;  // the bytes in front of the first quote
        if (((others | high) & before_quote) == 0) {
          p_ = static_cast<std::size_t>(first - base) + static_cast<std::size_t>(std::countr_zero(quotes)) + 1;
          return true;
        }
      }
    }
#endif
    for (;;) {
      p = skip_plain_text(p, end);
      if (p == end || *p != '\\') break;
      if (end - p < 2 || p[1] != 'u') return false;
      p_ = static_cast<std::size_t>(p - base);
      if (!escape().ok()) return false;
      p = base + p_;
    }
    if (p == end || *p != '"') return false;
    // Short strings (keys, names, ids) are checked byte by byte: the block-wise check costs more to
    // start than such a string takes.
    const std::string_view inside(first, static_cast<std::size_t>(p - first));
    if (!(inside.size() < 64 ? unicode::is_valid_utf8_scalar(inside) : unicode::is_valid_utf8(inside))) return false;
    p_ = static_cast<std::size_t>(p - base) + 1;
    return true;
  }

  // From `p`, inside a string: passes plain text and one-character escapes, and stops at the first
  // other byte that matters (the closing '"', a control character, or a backslash that another kind
  // of escape follows), or at `end`. Escaped JSON has a backslash every few bytes: rather than
  // branching at each one, 64 bytes at a time are turned into masks, and which bytes the
  // backslashes escape is worked out from the masks alone.
  static const char* skip_plain_text(const char* p, const char* end) {
#ifdef __SSE2__
    if (end - p >= 16) {
      // Most strings (keys, names, ids) end within their first 16 bytes: one look at those first.
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
      const __m128i found = _mm_or_si128(
          controls, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
      if (const auto marks = static_cast<unsigned>(_mm_movemask_epi8(found)); marks != 0) {
        const auto at = static_cast<unsigned>(std::countr_zero(marks));
        if (p[at] != '\\') return p + at;
      }
    }
    std::uint64_t carried = 0;  // 1 when the first byte of the next 64 is escaped by a backslash before it
    while (end - p >= 64) {
      const BlockMarks marks = block_marks(p);
      const std::uint64_t escaped = escaped_by_backslashes(marks.backslashes, carried);
      const std::uint64_t ends = (marks.quotes & ~escaped) | marks.controls;
      const std::uint64_t other_escapes = escaped & ~marks.one_char_escapes;  // their backslash is one byte before
      if ((ends | other_escapes) != 0) {
        const int end_at = ends != 0 ? std::countr_zero(ends) : 64;
        const int escape_at = other_escapes != 0 ? std::countr_zero(other_escapes) - 1 : 64;
        return p + std::min(end_at, escape_at);
      }
      p += 64;
    }
    if (carried != 0) {  // the first byte left is escaped by the backslash just before it
      if (p == end || !is_short_escape(*p)) return p - 1;
      ++p;
    }
#endif
    for (;;) {
      p = find_escaped_byte(p, end);
      if (p == end || *p != '\\' || end - p < 2 || !is_short_escape(p[1])) return p;
      p += 2;
    }
  }

#ifdef __SSE2__
  // One bit per byte of the 64 at `p`, lowest bit first.
  struct BlockMarks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t controls = 0;
    std::uint64_t one_char_escapes = 0;  // the bytes that may follow a backslash alone: " \\ / b f n r t
  };

  static BlockMarks block_marks(const char* p) {
    BlockMarks marks;
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      auto bits = [&](__m128i found) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * i);
      };
      auto equal = [&](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
      const __m128i quote = equal('"');
      const __m128i backslash = equal('\\');
      marks.quotes |= bits(quote);
      marks.backslashes |= bits(backslash);
      marks.controls |= bits(_mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block));
      const __m128i letters = _mm_or_si128(_mm_or_si128(_mm_or_si128(equal('b'), equal('f')), _mm_or_si128(equal('n'), equal('r'))),
                                           _mm_or_si128(equal('t'), equal('/')));
      marks.one_char_escapes |= bits(_mm_or_si128(_mm_or_si128(quote, backslash), letters));
    }
    return marks;
  }
#endif


  Status string_exactly() {
    ++p_;
    const char* const base = t_.data();
    const char* const end = base + n_;
    const char* p = base + p_;
    for (;;) {
      // Plain ASCII runs a word at a time; the common escapes and well-formed characters are passed
      // here without leaving the loop, the rest is checked (and reported) by the steps below.
      p = find_special_byte(p, end);
      if (p == end) return fail("EOF while parsing a string", n_);
      const auto b = static_cast<std::uint8_t>(*p);
      if (b == '"') {
        p_ = static_cast<std::size_t>(p - base) + 1;
        return ok_status();
      }
      if (b == '\\' && end - p >= 2 && is_short_escape(p[1])) {
        p += 2;
        continue;
      }
      if (b >= 0x80) {
        if (const std::size_t length = utf8_length(p, end); length != 0) {
          p += length;
          continue;
        }
      }
      p_ = static_cast<std::size_t>(p - base);
      if (b == '\\') {
        GRIX_TRY_STATUS(escape());
      } else if (b < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
      } else {
        GRIX_TRY_STATUS(utf8_sequence());
      }
      p = base + p_;
    }
  }

  // The escapes of one character after the backslash (all but \u).
  static bool is_short_escape(char c) {
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      default: return false;
    }
  }

  // The length of the well-formed UTF-8 character at `p` (a byte of 0x80 or above), or 0.
  static std::size_t utf8_length(const char* p, const char* end) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto available = static_cast<std::size_t>(end - p);
    const unsigned char b0 = u[0];
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return available >= 2 && continuation(u[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (available < 3 || !continuation(u[1]) || !continuation(u[2])) return 0;
      if (b0 == 0xE0 && u[1] < 0xA0) return 0;  // overlong
      if (b0 == 0xED && u[1] > 0x9F) return 0;  // a surrogate
      return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (available < 4 || !continuation(u[1]) || !continuation(u[2]) || !continuation(u[3])) return 0;
      if (b0 == 0xF0 && u[1] < 0x90) return 0;  // overlong
      if (b0 == 0xF4 && u[1] > 0x8F) return 0;  // above U+10FFFF
      return 4;
    }
    return 0;
  }

  Status escape() {
    ++p_;  // the backslash
    if (p_ >= n_) return fail("EOF while parsing a string", n_);
    const char c = t_[p_];
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p_;
        return ok_status();
      case 'u': {
        ++p_;
        GRIX_TRY_ASSIGN(unsigned unit, hex4());
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape", p_ - 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (p_ + 1 >= n_ || t_[p_] != '\\' || t_[p_ + 1] != 'u') {
            return fail("lone leading surrogate in hex escape", p_ - 1);
          }
          p_ += 2;
          GRIX_TRY_ASSIGN(unsigned low, hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", p_ - 1);
        }
        return ok_status();
      }
      default:
        return fail("invalid escape", p_);
    }
  }

  Result<unsigned> hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ >= n_) return fail("EOF while parsing a string", n_);
      const int h = hex_value(t_[p_]);
      if (h < 0) return fail("invalid escape", p_);
      value = value * 16 + static_cast<unsigned>(h);
      ++p_;
    }
    return value;
  }

  Status utf8_sequence() {
    const std::uint8_t b0 = byte_at(t_, p_);
    std::size_t extra = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
      if (b0 == 0xED) hi = 0x9F;        // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
    } else {
      return fail("invalid unicode code point", p_);
    }
    for (std::size_t i = 1; i <= extra; ++i) {
      if (p_ + i >= n_) return fail("invalid unicode code point", p_);
      const std::uint8_t b = byte_at(t_, p_ + i);
      const std::uint8_t min = i == 1 ? lo : 0x80;
      const std::uint8_t max = i == 1 ? hi : 0xBF;
      if (b < min || b > max) return fail("invalid unicode code point", p_);
    }
    p_ += extra + 1;
    return ok_status();
  }

  std::string_view t_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::vector<Member>* members_;
  Member open_member_;        // the top-level member whose value is being checked
  bool member_open_ = false;
};

// On validated text: the position just after the string that opens at `pos`.
std::size_t skip_string(std::string_view t, std::size_t pos) {
  const char* const base = t.data();
  ++pos;
  for (;;) {
    pos = static_cast<std::size_t>(find_quote_or_backslash(base + pos, base + t.size()) - base);
    if (pos >= t.size()) return t.size();  // not reached on validated text
    if (t[pos] == '"') return pos + 1;
    pos += 2;  // the backslash and the character it escapes
  }
}

// On validated text: the position just after the value that starts at `pos`.
std::size_t skip_value(std::string_view t, std::size_t pos) {
  const char c = t[pos];
  if (c == '"') return skip_string(t, pos);
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    for (;;) {
      const char d = t[pos];
      if (d == '"') {
        pos = skip_string(t, pos);
        continue;
      }
      ++pos;
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return pos;
      }
    }
  }
  while (pos < t.size()) {
    const char d = t[pos];
    if (d == ',' || d == '}' || d == ']' || is_ws(d)) break;
    ++pos;
  }
  return pos;
}

std::size_t skip_ws_at(std::string_view t, std::size_t pos) {
  while (pos < t.size() && is_ws(t[pos])) ++pos;
  return pos;
}

std::uint32_t read_hex4(std::string_view t, std::size_t pos) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<std::uint32_t>(hex_value(t[pos + i]));
  return v;
}

// Formats a double as the common "shortest digits, plain decimal, at least one fraction digit" form
// (2.0, 100.0, 0.001, 18446744073709552000.0).
std::string format_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  std::size_t p = 0;
  if (sci[p] == '-') {
    out.push_back('-');
    ++p;
  }
  std::string digits;
  while (p < sci.size() && sci[p] != 'e') {
    if (sci[p] != '.') digits.push_back(sci[p]);
    ++p;
  }
  int exponent = 0;
  std::from_chars(sci.data() + p + 1 + (sci[p + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (exponent >= 0) {
    const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, int_len);
      out += '.';
      out += digits.substr(int_len);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string debug_quote(std::string_view text) {
  constexpr std::size_t kMaxShown = 200;
  std::size_t shown = text.size();
  if (shown > kMaxShown) {
    shown = kMaxShown;
    while (shown > 0 && (static_cast<std::uint8_t>(text[shown]) & 0xC0) == 0x80) --shown;
  }
  std::string out = "\"";
  for (std::size_t i = 0; i < shown; ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<std::uint8_t>(c) >= 0x10) out += kHex[static_cast<std::uint8_t>(c) >> 4];
          out += kHex[static_cast<std::uint8_t>(c) & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  if (shown < text.size()) out += "...";
  out += '"';
  return out;
}

}  // namespace

Status validate(std::string_view text) { return Validator(text, nullptr).run(); }

Result<std::vector<Member>> validate_with_members(std::string_view text) {
  std::vector<Member> members;
  GRIX_TRY_STATUS(Validator(text, &members).run());
  return members;
}

Kind ValueRef::kind() const {
  switch (text.empty() ? 'n' : text.front()) {
    case 'n': return Kind::Null;
    case 't': case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: return Kind::Number;
  }
}

ValueRef root(std::string_view document) {
  std::size_t start = skip_ws_at(document, 0);
  std::size_t end = document.size();
  while (end > start && is_ws(document[end - 1])) --end;
  return ValueRef{document.substr(start, end - start), start};
}

MemberCursor::MemberCursor(ValueRef object) : object_(object), pos_(1), done_(object.kind() != Kind::Object) {}

bool MemberCursor::next(std::string_view& raw_key, std::size_t& key_offset, ValueRef& value) {
  if (done_) return false;
  const std::string_view t = object_.text;
  pos_ = skip_ws_at(t, pos_);
  if (t[pos_] == ',') pos_ = skip_ws_at(t, pos_ + 1);
  if (t[pos_] == '}') {
    done_ = true;
    return false;
  }
  const std::size_t key_start = pos_;
  const std::size_t key_end = skip_string(t, key_start);
  raw_key = t.substr(key_start, key_end - key_start);
  key_offset = object_.offset + key_start;
  pos_ = skip_ws_at(t, key_end);
  pos_ = skip_ws_at(t, pos_ + 1);  // the colon
  const std::size_t value_end = skip_value(t, pos_);
  value = ValueRef{t.substr(pos_, value_end - pos_), object_.offset + pos_};
  pos_ = value_end;
  return true;
}

ElementCursor::ElementCursor(ValueRef array) : array_(array), pos_(1), done_(array.kind() != Kind::Array) {}

bool ElementCursor::next(ValueRef& element) {
  if (done_) return false;
  const std::string_view t = array_.text;
  pos_ = skip_ws_at(t, pos_);
  if (t[pos_] == ',') pos_ = skip_ws_at(t, pos_ + 1);
  if (t[pos_] == ']') {
    done_ = true;
    return false;
  }
  const std::size_t end = skip_value(t, pos_);
  element = ValueRef{t.substr(pos_, end - pos_), array_.offset + pos_};
  pos_ = end;
  return true;
}

std::size_t ElementCursor::count_remaining() const {
  ElementCursor copy = *this;
  std::size_t count = 0;
  ValueRef element;
  while (copy.next(element)) ++count;
  return count;
}

namespace {

// Writes the UTF-8 form of `cp` (at most U+10FFFF) at `out`; returns the position after it.
char* put_utf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

namespace {

// What each one-character escape stands for, by the byte after its backslash.
constexpr auto kUnescaped = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<char>(c);  // '"', '\\', '/'
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// Decodes the inside of a validated string, `body`, to `out`, which has room for `body.size()`
// bytes (decoding never grows a text); returns the end of what was written. The writing position
// never passes the reading position, which lets plain runs be copied a word at a time (a word may
// carry bytes past the run; they are overwritten by what follows, or lie past the end).
char* decode_into(std::string_view body, char* o) {
  const char* p = body.data();
  const char* const end = p + body.size();
#ifdef __SSE2__
  // Escaped JSON has a backslash every few bytes. Blocks of 64 bytes are turned into a mask of the
  // backslashes that start an escape, and the escapes are taken one after the other from the mask:
  // before each, 64 bytes from the plain run are stored at once (what goes past the run is
  // overwritten by what follows: the stores stay within the room of the text still to be read).
  while (end - p >= 128) {
    std::uint64_t backslashes = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      backslashes |= static_cast<std::uint64_t>(
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')))))
                     << (16 * i);
    }
    if (backslashes == 0) {
      std::memcpy(o, p, 64);
      o += 64;
      p += 64;
      continue;
    }
    std::uint64_t carried = 0;  // `p` never lies inside an escape
    const std::uint64_t escaped = escaped_by_backslashes(backslashes, carried);
    std::uint64_t starts = (escaped >> 1) | (carried << 63);  // the backslashes that start an escape
    const char* run = p;  // the plain text not yet written
    while (starts != 0) {
      const char* const slash = p + std::countr_zero(starts);
      starts &= starts - 1;
      if (slash < run) continue;  // the second half of a surrogate pair, already decoded
      for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + 16 * i)));
      }
      o += slash - run;
      const char c = slash[1];
      if (c != 'u') {
        *o++ = kUnescaped[static_cast<unsigned char>(c)];
        run = slash + 2;
        continue;
      }
      const auto at = static_cast<std::size_t>(slash + 2 - body.data());
      std::uint32_t cp = read_hex4(body, at);
      run = slash + 6;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        const std::uint32_t low = read_hex4(body, at + 6);
        run += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      o = put_utf8(o, cp);
    }
    p = run;
  }
#endif
  for (;;) {
    while (end - p >= 8) {
      const std::uint64_t word = scan_detail::load_word(p);
      std::memcpy(o, &word, sizeof word);
      if (const std::uint64_t found = scan_detail::bytes_equal(word, '\\'); found != 0) {
        const unsigned run = scan_detail::first_marked(found);
        p += run;
        o += run;
        break;
      }
      p += 8;
      o += 8;
    }
    while (p < end && *p != '\\') *o++ = *p++;
    if (p == end) break;
    ++p;  // the backslash
    const char c = *p++;
    switch (c) {
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'n': *o++ = '\n'; break;
      case 'r': *o++ = '\r'; break;
      case 't': *o++ = '\t'; break;
      case 'u': {
        const auto at = static_cast<std::size_t>(p - body.data());
        std::uint32_t cp = read_hex4(body, at);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const std::uint32_t low = read_hex4(body, at + 6);
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        o = put_utf8(o, cp);
        break;
      }
      default: *o++ = c; break;  // '"', '\\', '/'
    }
  }
  return o;
}

// True when a piece of the validated string `body` can start at `at`: the byte before it ends a
// character for certain. That is a printable ASCII byte that no escape has after its backslash or
// among its hex digits, or the last byte of a non-ASCII character (a continuation byte that no
// continuation byte follows).
bool piece_can_start(std::string_view body, std::size_t at) {
  const auto before = static_cast<unsigned char>(body[at - 1]);
  if (before >= 0x80) return before <= 0xBF && (static_cast<unsigned char>(body[at]) & 0xC0) != 0x80;
  if (before < 0x20 || hex_value(static_cast<char>(before)) >= 0) return false;
  switch (before) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': case 'u': return false;
    default: return true;
  }
}

}  // namespace

std::string decode_string(std::string_view quoted, DecodeWork work) {
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  reserve_large(out, body.size());
  out.resize(body.size());
  const std::size_t chunk = std::max<std::size_t>(work.chunk_bytes, 1);
  if (body.size() < 2 * chunk) {
    out.resize(static_cast<std::size_t>(decode_into(body, out.data()) - out.data()));  // shorter: it stays put
    return out;
  }
  // Pieces start near every `chunk` bytes where a character surely ends; a stretch with no such
  // place joins the piece before it.
  std::vector<std::size_t> starts{0};
  for (std::size_t at = chunk; at < body.size(); at += chunk) {
    std::size_t start = std::max(at, starts.back() + 1);
    while (start < body.size() && start < at + chunk && !piece_can_start(body, start)) ++start;
    if (start < body.size() && start < at + chunk) starts.push_back(start);
  }
  starts.push_back(body.size());
  const std::size_t pieces = starts.size() - 1;

  // Each piece is decoded where its text lies in the output (never longer than that text), then the
  // pieces are moved down in order to close the gaps the escapes left.
  std::vector<std::size_t> lengths(pieces);
  std::atomic<std::size_t> next{0};
  auto decode_pieces = [&] {
    for (std::size_t i = next++; i < pieces; i = next++) {
      char* const place = out.data() + starts[i];
      lengths[i] = static_cast<std::size_t>(decode_into(body.substr(starts[i], starts[i + 1] - starts[i]), place) - place);
    }
  };
  {
    const unsigned cores = work.threads != 0 ? work.threads : usable_cores();
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < std::min<std::size_t>(cores, pieces); ++t) helpers.emplace_back(decode_pieces);
    decode_pieces();
  }  // the helpers are joined here
  std::size_t size = lengths[0];
  for (std::size_t i = 1; i < pieces; ++i) {
    std::memmove(out.data() + size, out.data() + starts[i], lengths[i]);
    size += lengths[i];
  }
  out.resize(size);
  return out;
}

bool string_equals(std::string_view quoted, std::string_view text) {
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (body.find('\\') == std::string_view::npos) return body == text;
  return decode_string(quoted) == text;
}

Number read_number(std::string_view text) {
  Number number;
  const bool negative = !text.empty() && text.front() == '-';
  const std::size_t digits_start = negative ? 1 : 0;
  bool plain_integer = text.find_first_of(".eE") == std::string_view::npos;
  if (plain_integer) {
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data() + digits_start, text.data() + text.size(), magnitude);
    (void)ptr;
    if (ec == std::errc()) {
      if (!negative || magnitude == 0) {  // "-0" is the integer 0
        number.type = Number::Type::Unsigned;
        number.u = magnitude;
        return number;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude <= kMinMagnitude) {
        number.type = Number::Type::Negative;
        number.i = magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        return number;
      }
    }
  }
  number.type = Number::Type::Float;
  number.f = to_double(text, nullptr);
  return number;
}

std::string describe(ValueRef value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean `" + std::string(value.text) + "`";
    case Kind::String: return "string " + debug_quote(decode_string(value.text));
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Number: {
      Number n = read_number(value.text);
      switch (n.type) {
        case Number::Type::Unsigned: return "integer `" + std::to_string(n.u) + "`";
        case Number::Type::Negative: return "integer `" + std::to_string(n.i) + "`";
        case Number::Type::Float: return "floating point `" + format_float(n.f) + "`";
      }
    }
  }
  return "value";
}

std::string invalid_type(ValueRef value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(ValueRef value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

Position position_of(std::string_view document, std::size_t offset) {
  Position position;
  if (offset > document.size()) offset = document.size();
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (document[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start + 1;
  return position;
}

std::string position_suffix(std::string_view document, std::size_t offset) {
  Position p = position_of(document, offset);
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

}  // namespace grix::json
