#include "notes/body_text.h"

#include "util/bytes.h"
#include "util/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "util/unicode_text.h"

namespace grix::notes {
namespace {

using json = nlohmann::json;

// Where the next quotation mark, backslash or control character (U+0000 to U+001F) is, or `end`.
// Sets `high` when a byte above 0x7f may lie before it (it may also be set by one just after it).
const char* find_string_special(const char* p, const char* end, bool& high) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high |= _mm_movemask_epi8(chunk) != 0;
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(chunk, control_max), control_max));  // unsigned byte <= 0x1f
    if (const int mask = _mm_movemask_epi8(special); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    high |= c >= 0x80;
  }
  return end;
}

// Reads a body in one pass, checking that it is exactly one JSON value (RFC 8259, nested at most
// kMaxBodyJsonDepth deep, no number too large for a double) and that it is UTF-8, while gathering
// the text of the values that contribute. Values that cannot contribute are checked but gather
// nothing.
class BodyScanner {
 public:
  explicit BodyScanner(std::string_view body)
      : p_(body.data()), end_(body.data() + body.size()), checked_until_(body.data()) {}

  enum class Outcome { kJson, kNotJson, kNotUtf8 };

  // Gathers the text into `out` (emptied first). kNotUtf8 only when a string of the body is not
  // UTF-8; a body that stops being JSON before that reads kNotJson, and its UTF-8 is not yet known.
  Outcome scan(std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(end_ - p_));  // the text is never longer than the body
    skip_white_space();
    const bool parsed = value<true>(out, 0);
    if (not_utf8_) return Outcome::kNotUtf8;
    if (!parsed) return Outcome::kNotJson;
    skip_white_space();
    if (p_ != end_) return Outcome::kNotJson;
    return check_utf8() ? Outcome::kJson : Outcome::kNotUtf8;
  }

 private:
  enum class Key { kText, kContent, kOther };

  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // One value at `p_`; `depth` counts the arrays and objects around it. Live values append their
  // text to `out`.
  template <bool Live>
  bool value(std::string& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object<Live>(out, depth + 1);
      case '[': return array<Live>(out, depth + 1);
      case '"': {
        std::string_view ignored;
        bool escaped = false;
        return string(ignored, escaped);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  template <bool Live>
  bool array(std::string& out, std::size_t depth) {
    if (depth > kMaxBodyJsonDepth) return false;
    ++p_;
    skip_white_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value<Live>(out, depth)) return false;
      skip_white_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_white_space();
    }
  }

  // An object's text is its "text" (when a string) and a space, then the text of its "content",
  // whatever order the keys come in; a repeated key replaces the earlier value. The content's text
  // goes straight to `out`; the "text" string is put in front of it at the end.
  template <bool Live>
  bool object(std::string& out, std::size_t depth) {
    if (depth > kMaxBodyJsonDepth) return false;
    ++p_;
    skip_white_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    const std::size_t start = out.size();
    bool has_text = false;
    std::string_view text;
    bool text_escaped = false;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      Key name = Key::kOther;
      if (!key(name)) return false;
      skip_white_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_white_space();
      if (Live && name == Key::kContent) {
        out.resize(start);
        if (!value<true>(out, depth)) return false;
      } else if (Live && name == Key::kText && p_ < end_ && *p_ == '"') {
        if (!string(text, text_escaped)) return false;
        has_text = true;
      } else {
        if (Live && name == Key::kText) has_text = false;
        if (!value<false>(out, depth)) return false;
      }
      skip_white_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        break;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_white_space();
    }
    if (Live && has_text) {
      if (out.size() == start) {  // the usual case: a text node has no content
        append_text_value(out, text, text_escaped);
        out.push_back(' ');
      } else {
        std::string piece;
        append_text_value(piece, text, text_escaped);
        piece.push_back(' ');
        out.insert(start, piece);
      }
    }
    return true;
  }

  static void append_text_value(std::string& out, std::string_view raw, bool escaped) {
    if (escaped) {
      decode_escaped(raw, out);
    } else {
      out.append(raw);
    }
  }

  bool key(Key& name) {
    // The keys of editor documents, plain ASCII without escapes, are recognised on the spot.
    if (known_key("\"text\"", Key::kText, name) || known_key("\"type\"", Key::kOther, name) ||
        known_key("\"content\"", Key::kContent, name) || known_key("\"marks\"", Key::kOther, name) ||
        known_key("\"attrs\"", Key::kOther, name)) {
      return true;
    }
    std::string_view raw;
    bool escaped = false;
    if (!string(raw, escaped)) return false;
    if (escaped) {  // rare: a key written with escapes still names "text" or "content"
      std::string decoded;
      decode_escaped(raw, decoded);
      name = key_kind(decoded);
    } else {
      name = key_kind(raw);
    }
    return true;
  }

  bool known_key(std::string_view quoted, Key kind, Key& name) {
    if (static_cast<std::size_t>(end_ - p_) < quoted.size() || std::memcmp(p_, quoted.data(), quoted.size()) != 0) {
      return false;
    }
    p_ += quoted.size();
    name = kind;
    return true;
  }

  static Key key_kind(std::string_view name) {
    return name == "text" ? Key::kText : name == "content" ? Key::kContent : Key::kOther;
  }

  // A string at `p_` (at its quotation mark): checks it and gives its raw inside (escapes not yet
  // decoded) and whether it holds any escape.
  bool string(std::string_view& raw, bool& escaped) {
    const char* begin = ++p_;
    escaped = false;
    bool high = false;
    for (;;) {
      p_ = find_string_special(p_, end_, high);
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return false;  // a control character
      escaped = true;
      if (!escape()) return false;
    }
    raw = std::string_view(begin, static_cast<std::size_t>(p_ - begin));
    ++p_;
    pending_high_ |= high;
    if (pending_high_ && p_ - checked_until_ >= kUtf8CheckStretch) return check_utf8();
    return true;
  }

  // Checks the UTF-8 of the body read since the last check. Outside strings the grammar admits ASCII
  // only, so only stretches with a string holding other bytes need a look; a stretch always ends
  // just after a string's closing quotation mark, so no character spans two stretches.
  bool check_utf8() {
    const std::string_view stretch(checked_until_, static_cast<std::size_t>(p_ - checked_until_));
    checked_until_ = p_;
    if (!pending_high_) return true;
    pending_high_ = false;
    if (unicode::is_valid_utf8(stretch)) return true;
    not_utf8_ = true;
    return false;
  }

  // An escape at `p_` (at its backslash).
  bool escape() {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      case 'u': {
        int unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xdc00 && unit <= 0xdfff) return false;  // a trailing surrogate alone
        if (unit >= 0xd800 && unit <= 0xdbff) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          int low = 0;
          if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  bool hex4(int& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(p_[i]);
      if (digit < 0) return false;
      unit = unit * 16 + digit;
    }
    p_ += 4;
    return true;
  }

  // Decodes the inside of a string that string() has already checked.
  static void decode_escaped(std::string_view raw, std::string& out) {
    out.reserve(out.size() + raw.size());
    for (std::size_t i = 0; i < raw.size();) {
      const std::size_t slash = raw.find('\\', i);
      out.append(raw.substr(i, slash - i));
      if (slash == std::string_view::npos) break;
      const char kind = raw[slash + 1];
      i = slash + 2;
      switch (kind) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto unit_at = [&](std::size_t at) {
            char32_t unit = 0;
            for (std::size_t k = 0; k < 4; ++k) unit = unit * 16 + static_cast<char32_t>(hex_value(raw[at + k]));
            return unit;
          };
          char32_t c = unit_at(i);
          i += 4;
          if (c >= 0xd800 && c <= 0xdbff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (unit_at(i + 2) - 0xdc00);
            i += 6;
          }
          append_utf8(out, c);
          break;
        }
        default: out.push_back(kind); break;  // " \ /
      }
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? whose value fits a double (a value too small
  // for one reads as zero, a value too large is refused).
  bool number() {
    const char* begin = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    // The decimal exponent of the first significant digit, as far as the digits tell.
    std::int64_t magnitude = 0;
    bool nonzero = false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      nonzero = true;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        ++p_;
        ++magnitude;
      }
      --magnitude;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      std::int64_t position = 0;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        --position;
        if (!nonzero && *p_ != '0') {
          nonzero = true;
          magnitude = position;
        }
        ++p_;
      }
    }
    std::int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (negative) exponent = -exponent;
    }
    if (!nonzero) return true;
    const std::int64_t decimal_exponent = magnitude + exponent;
    if (decimal_exponent < std::numeric_limits<double>::max_exponent10) return true;
    if (decimal_exponent > std::numeric_limits<double>::max_exponent10) return false;
    double parsed = 0;  // at the very edge of the range: let the exact conversion decide
    const auto [end, error] = std::from_chars(*begin == '-' ? begin + 1 : begin, p_, parsed);
    return error == std::errc() && std::isfinite(parsed);
  }

  // UTF-8 is checked in stretches of about this many bytes: long enough to check many strings in
  // one call, short enough to be still in the processor's cache.
  static constexpr std::ptrdiff_t kUtf8CheckStretch = 16 * 1024;

  const char* p_;
  const char* end_;
  const char* checked_until_;
  bool pending_high_ = false;  // a string since checked_until_ holds bytes above 0x7f
  bool not_utf8_ = false;
};

void append_text(const json& value, std::string& out) {
  if (value.is_object()) {
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      out.append(text->get_ref<const std::string&>()).push_back(' ');
    }
    if (auto content = value.find("content"); content != value.end()) append_text(*content, out);
  } else if (value.is_array()) {
    for (const json& element : value) append_text(element, out);
  }
}

}  // namespace

std::string extract_text(const json& value) {
  std::string out;
  append_text(value, out);
  return out;
}

std::string body_text_of(std::string_view body) {
  std::string scratch;
  return body_text_of(body, scratch);
}

std::string body_text_of(std::string_view body, std::string& scratch) {
  return std::string(body_text_view(body, scratch));
}

std::string_view body_text_view(std::string_view body, std::string& scratch) {
  // A byte-order mark is not JSON white space.
  const auto outcome =
      body.starts_with("\xEF\xBB\xBF") ? BodyScanner::Outcome::kNotJson : BodyScanner(body).scan(scratch);
  switch (outcome) {
    case BodyScanner::Outcome::kJson: return unicode::trim_white_space(scratch);
    case BodyScanner::Outcome::kNotUtf8: return {};
    case BodyScanner::Outcome::kNotJson: break;
  }
  return unicode::is_valid_utf8(body) ? body : std::string_view();
}

}  // namespace grix::notes
