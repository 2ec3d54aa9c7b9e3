#include "util/json_writer.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "util/fatal.h"
#include "util/json_string_scan.h"

namespace grix::json {
namespace {

// For a byte of 0x80 or above at `p`: the length of the well-formed UTF-8 character starting there
// (2 to 4) as a positive number, or minus the length of the maximal ill-formed part (-1 to -3),
// which becomes one U+FFFD; the byte after that part is read again as the start of what follows.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0xC2 || lead > 0xF4) return -1;
  const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;   // overlong
  if (lead == 0xED) high = 0x9F;  // surrogates
  if (lead == 0xF0) low = 0x90;   // overlong
  if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  if (end - p < 2 || p[1] < low || p[1] > high) return -1;
  for (int i = 2; i < length; ++i) {
    if (end - p <= i || p[i] < 0x80 || p[i] > 0xBF) return -i;
  }
  return length;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of an ASCII byte that needs one: 2 bytes ("\\n") or 6 ("\\u001f"), written to `out`.
std::size_t escape_ascii(unsigned char c, char* out) {
  out[0] = '\\';
  switch (c) {
    case '"': out[1] = '"'; return 2;
    case '\\': out[1] = '\\'; return 2;
    case '\b': out[1] = 'b'; return 2;
    case '\t': out[1] = 't'; return 2;
    case '\n': out[1] = 'n'; return 2;
    case '\f': out[1] = 'f'; return 2;
    case '\r': out[1] = 'r'; return 2;
    default: break;
  }
  out[1] = 'u';
  out[2] = '0';
  out[3] = '0';
  out[4] = kHexDigits[c >> 4];
  out[5] = kHexDigits[c & 0xF];
  return 6;
}

std::size_t escape_size(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 2;
    default: return 6;
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Walks `text`, handing each stretch that is copied as it is to `copy(begin, end)` and each ASCII
// byte that is escaped to `escape(byte)`; each ill-formed part goes to `replace(its length)`, or
// ends the walk with false when `replace` returns false.
template <class Copy, class Escape, class Replace>
bool walk(std::string_view text, Copy&& copy, Escape&& escape, Replace&& replace) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  while (true) {
    p = find_special_byte(p, end);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      copy(run, p);
      escape(c);
      run = ++p;
      continue;
    }
    const int sequence = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                       reinterpret_cast<const unsigned char*>(end));
    if (sequence > 0) {  // a well-formed character stays part of the stretch
      p += sequence;
      continue;
    }
    copy(run, p);
    if (!replace(-sequence)) return false;
    run = p -= sequence;
  }
  copy(run, end);
  return true;
}

}  // namespace

namespace {

// Appends the inside of `text`'s JSON string (no quotes). Ill-formed parts become U+FFFD, or, with
// `require_utf8`, stop the writing with false.
bool append_escaped(std::string& out, std::string_view text, bool require_utf8) {
  return walk(
      text, [&](const char* begin, const char* stop) { out.append(begin, static_cast<std::size_t>(stop - begin)); },
      [&](unsigned char c) {
        char escaped[6];
        out.append(escaped, escape_ascii(c, escaped));
      },
      [&](int) {
        if (require_utf8) return false;
        out.append(kReplacement);
        return true;
      });
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_escaped(out, text, false);
  out.push_back('"');
}

std::size_t quoted_size(std::string_view text) {
  std::size_t size = 2 + text.size();
  walk(
      text, [](const char*, const char*) {}, [&](unsigned char c) { size += escape_size(c) - 1; },
      [&](int length) {
        size = size + kReplacement.size() - static_cast<std::size_t>(length);
        return true;
      });
  return size;
}

bool quote_in_place_if_utf8(std::string& buffer, std::size_t offset, std::size_t size) {
  if (offset > buffer.size() || size > buffer.size() - offset) fatal("quote_in_place_if_utf8: the text is not in the buffer");
  char* const base = buffer.data();
  const char* p = base + offset;  // the next byte to read
  const char* const end = p + size;
  char* out = base;  // the next byte to write: never ahead of `p`, so nothing unread is overwritten
  // The opening quote takes the byte in front of the text, if there is one.
  bool room = offset > 0;
  if (room) *out++ = '"';
  while (room) {
    // A plain stretch moves down a word at a time while writing trails reading by a word or more:
    // a word stored past the stretch's end then lands on text already read, and what follows
    // overwrites it.
    while (end - p >= 8 && p - out >= 8) {
      const std::uint64_t word = scan_detail::load_word(p);
      std::memcpy(out, &word, sizeof word);
      if (const std::uint64_t special = special_bytes(word); special != 0) {
        const unsigned plain = scan_detail::first_marked(special);
        p += plain;
        out += plain;
        break;
      }
      p += 8;
      out += 8;
    }
    // Byte by byte near the end, or while writing is close behind reading (a forward copy never
    // overwrites a byte before reading it).
    while (p < end && !scan_detail::is_special(static_cast<unsigned char>(*p))) *out++ = *p++;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const int sequence = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                         reinterpret_cast<const unsigned char*>(end));
      if (sequence < 0) return false;
      for (int i = 0; i < sequence; ++i) *out++ = *p++;
      continue;
    }
    // The escape replaces one byte by two or six: it must not reach past the byte it replaces.
    if (out + escape_size(c) > p + 1) {
      room = false;
      break;
    }
    out += escape_ascii(c, out);
    ++p;
  }
  if (room) {
    buffer.resize(static_cast<std::size_t>(out - base));  // never longer: `out` trails the text's end
    buffer.push_back('"');
    return true;
  }
  // More escapes than the room in front of the text: what is not read yet is copied out once, and
  // the rest of the string is appended after what was written in place.
  const std::string rest(p, end);
  const auto written = static_cast<std::size_t>(out - base);
  buffer.resize(written);
  if (written == 0) buffer.push_back('"');
  if (!append_escaped(buffer, rest, true)) return false;
  buffer.push_back('"');
  return true;
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void Writer::integer(std::int64_t value) {
  separate();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, written.ptr);
}

void Writer::unsigned_integer(std::uint64_t value) {
  separate();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, written.ptr);
}

void Writer::string(std::string_view value) {
  separate();
  append_quoted(out_, value);
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  needs_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  needs_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  needs_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  needs_comma_ = true;
}

void Writer::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_.push_back(':');
  needs_comma_ = false;
}

}  // namespace grix::json
