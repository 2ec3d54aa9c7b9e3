#include "util/json_writer.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "util/fatal.h"

namespace grix::json {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// High bit set in each byte of `word` that is zero; exact for the lowest such byte (bits above a
// zero byte may be set falsely by the borrow, which never matters: only the lowest one is used).
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// High bit set in the bytes of `word` that need more than a copy: below 0x20, '"', '\\', and every
// byte of 0x80 and above (the start or the middle of a non-ASCII character, to be checked).
constexpr std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
  return control | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) | (word & kHighBits);
}

constexpr bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

// The position of the first byte from `p` on that needs more than a copy, or `end`.
const char* skip_plain(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (const std::uint64_t special = special_bytes(word); special != 0) {
        return p + std::countr_zero(special) / 8;
      }
      p += 8;
    }
  }
  while (p < end && !is_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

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
    p = skip_plain(p, end);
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

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  walk(
      text, [&](const char* begin, const char* stop) { out.append(begin, static_cast<std::size_t>(stop - begin)); },
      [&](unsigned char c) {
        char escaped[6];
        out.append(escaped, escape_ascii(c, escaped));
      },
      [&](int) {
        out.append(kReplacement);
        return true;
      });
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

std::optional<std::size_t> quoted_size_if_utf8(std::string_view text) {
  std::size_t size = 2 + text.size();
  const bool valid = walk(
      text, [](const char*, const char*) {}, [&](unsigned char c) { size += escape_size(c) - 1; },
      [](int) { return false; });
  if (!valid) return std::nullopt;
  return size;
}

void quote_in_place(std::string& buffer, std::size_t offset, std::size_t size, std::size_t quoted_size) {
  if (offset > buffer.size() || size > buffer.size() - offset || offset + size + 1 < quoted_size ||
      buffer.capacity() < quoted_size) {
    fatal("quote_in_place: the buffer has no room to quote its text in place");
  }
  if (buffer.size() < quoted_size) buffer.resize(quoted_size);  // within the capacity: no move
  char* const base = buffer.data();
  const std::string_view text(base + offset, size);
  // Everything before the reading position has been read; writing stays at or behind it (see the
  // header), so a stretch is moved with memmove and an escape is written after its byte was read.
  char* out = base;
  *out++ = '"';
  walk(
      text,
      [&](const char* begin, const char* stop) {
        const auto length = static_cast<std::size_t>(stop - begin);
        if (out != begin) std::memmove(out, begin, length);
        out += length;
      },
      [&](unsigned char c) { out += escape_ascii(c, out); }, [](int) { return false; });
  *out++ = '"';
  if (static_cast<std::size_t>(out - base) != quoted_size) fatal("quote_in_place: the text changed size");
  buffer.resize(quoted_size);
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
