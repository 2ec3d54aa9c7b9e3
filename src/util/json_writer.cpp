#include "util/json_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "util/cores.h"
#include "util/fatal.h"
#include "util/json_string_scan.h"
#include "util/large_buffer.h"
#include "util/unicode_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {
std::size_t escape_growth(std::string_view text);
char* write_escaped(std::string_view text, char* out);

// Below this size a text is walked once; above it, checking its UTF-8 apart pays for itself.
constexpr std::size_t kCheckedApartBytes = 64;
}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  if (text.size() >= kCheckedApartBytes && unicode::is_valid_utf8(text)) {
    // Well-formed text (a note's body, nearly always) only has ASCII bytes to escape: it is
    // measured and written a block at a time, without stopping at each non-ASCII character.
    const std::size_t at = out.size();
    out.resize(at + 2 + text.size() + escape_growth(text));
    out[at] = '"';
    write_escaped(text, out.data() + at + 1);
    out.back() = '"';
    return;
  }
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

namespace {

// ---- Quoting a large text in place ----
// The text is first checked and measured in chunks on all cores. Once it is known to be well-formed
// UTF-8, writing its string only has to escape ASCII bytes: the others are copied as they are.

constexpr bool is_escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The number of bytes marked in `mask` (high bits only): summed into the top byte, since a plain
// count is a library call on processors without a count instruction.
constexpr unsigned count_marked(std::uint64_t mask) {
  return static_cast<unsigned>(((mask >> 7) * scan_detail::kOnes) >> 56);
}

// The growth of a control character's escape; control characters are rare, and their escapes
// differ in size, so a block holding one is looked at byte by byte.
std::size_t control_growth(const char* p, std::size_t count) {
  std::size_t growth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20) growth += escape_size(c) - 1;
  }
  return growth;
}

#ifdef __SSE2__
// Bytes of `block` that are control characters, '"' or '\\', as 0xFF.
inline __m128i escaped_bytes16(__m128i block, __m128i& controls) {
  controls = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
}
#endif

// How much longer `text` gets when its ASCII bytes are escaped. Index text is JSON, so '"' is
// common: the count goes through blocks without stopping at it.
std::size_t escape_growth(std::string_view text) {
  using namespace scan_detail;
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t growth = 0;
#ifdef __SSE2__
  // Each block adds one to a byte lane per '"' or '\\'; the lanes are summed before they can wrap.
  while (end - p >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i controls;
      lanes = _mm_sub_epi8(lanes, escaped_bytes16(block, controls));
      if (_mm_movemask_epi8(controls) != 0) growth += control_growth(p, 16);
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    growth += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    growth += count_marked(bytes_equal(word, '"') | bytes_equal(word, '\\'));
    if (bytes_below(word, 0x20) != 0) growth += control_growth(p, 8);
    p += 8;
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (is_escaped(c)) growth += escape_size(c) - 1;
  }
  return growth;
}

// Writes `text`, well-formed UTF-8, with its ASCII bytes escaped to `out`, which has room for
// exactly that; returns the end of what was written. A block is stored whole even when it holds a
// byte to escape (the escape and what follows then overwrite its tail): the rest of the output is
// never shorter than the rest of the text, so the store stays inside the room.
char* write_escaped(std::string_view text, char* out) {
  using namespace scan_detail;
  const char* p = text.data();
  const char* const end = p + text.size();
#ifdef __SSE2__
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    __m128i controls;
    const __m128i quotes = escaped_bytes16(block, controls);
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quotes, controls)));
    if (marks == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const auto plain = static_cast<unsigned>(std::countr_zero(marks));
    p += plain;
    out += plain;
    out += escape_ascii(static_cast<unsigned char>(*p++), out);
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    std::memcpy(out, &word, sizeof word);
    const std::uint64_t escaped = escaped_bytes(word);
    if (escaped == 0) {
      p += 8;
      out += 8;
      continue;
    }
    const unsigned plain = first_marked(escaped);
    p += plain;
    out += plain;
    out += escape_ascii(static_cast<unsigned char>(*p++), out);
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (is_escaped(c)) {
      out += escape_ascii(c, out);
    } else {
      *out++ = *p;
    }
  }
  return out;
}

// Where the chunks of `text` start, every `chunk_bytes`, each moved past continuation bytes so that
// no character is cut; the last entry is the text's size. At most three are skipped: a longer run is
// ill-formed, and the chunk that then starts with a continuation byte is found to be.
std::vector<std::size_t> chunk_starts(std::string_view text, std::size_t chunk_bytes) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = chunk_bytes; at < text.size(); at += chunk_bytes) {
    std::size_t start = at;
    for (int skipped = 0; skipped < 3 && start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++skipped) {
      ++start;
    }
    if (start > starts.back() && start < text.size()) starts.push_back(start);
  }
  if (!text.empty()) starts.push_back(text.size());
  return starts;
}

// Runs `work` on `threads` threads, this one included; returns when every run has returned.
template <class Work>
void run_on_threads(unsigned threads, Work& work) {
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back([&work] { work(); });
  work();
}  // the helpers are joined here

}  // namespace

bool quote_in_place_if_utf8(std::string& buffer, std::size_t offset, std::size_t size, QuoteWork work) {
  if (offset > buffer.size() || size > buffer.size() - offset) fatal("quote_in_place_if_utf8: the text is not in the buffer");
  const std::string_view text(buffer.data() + offset, size);
  const std::vector<std::size_t> starts = chunk_starts(text, std::max<std::size_t>(work.chunk_bytes, 1));
  const std::size_t chunks = starts.empty() ? 0 : starts.size() - 1;
  auto chunk = [&](std::string_view of, std::size_t i) { return of.substr(starts[i], starts[i + 1] - starts[i]); };
  const unsigned cores = work.threads != 0 ? work.threads : usable_cores();
  const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(chunks, 1, cores));

  // Each chunk checked and measured.
  std::vector<std::size_t> growth(chunks);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ill_formed{false};
  auto measure = [&] {
    for (std::size_t i = next++; i < chunks && !ill_formed.load(std::memory_order_relaxed); i = next++) {
      const std::string_view part = chunk(text, i);
      if (!unicode::is_valid_utf8(part)) {
        ill_formed = true;
        return;
      }
      growth[i] = escape_growth(part);
    }
  };
  run_on_threads(threads, measure);
  if (ill_formed) return false;

  // Each chunk's string goes after the opening quote and the strings of the chunks before it.
  std::vector<std::size_t> places(chunks + 1);
  places[0] = 1;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t length = starts[i + 1] - starts[i];
    places[i + 1] = places[i] + length + growth[i];
    longest = std::max(longest, length);
  }
  const std::size_t total = places[chunks] + 1;  // and the closing quote
  auto check_end = [&](const char* written, const char* expected) {
    if (written != expected) fatal("quote_in_place_if_utf8: a chunk's string is not the size measured for it");
  };

  if (places[chunks] > offset + size) {
    // More escapes than room in front of the text: the string goes to a buffer of its own.
    std::string quoted;
    reserve_large(quoted, total);
    quoted.assign(total, '"');
    next = 0;
    auto write = [&] {
      for (std::size_t i = next++; i < chunks; i = next++) {
        check_end(write_escaped(chunk(text, i), quoted.data() + places[i]), quoted.data() + places[i + 1]);
      }
    };
    run_on_threads(threads, write);
    buffer = std::move(quoted);
    return true;
  }

  // The string is written over the text. Its end never passes the end of the text, so a chunk's
  // string lies in front of the texts of the chunks after it, but it can cover the texts of chunks
  // before it and its own. Each thread therefore copies a chunk aside before writing it, and waits
  // until the chunks whose text its string covers have been copied aside too. Chunks are taken in
  // order and copied at once, so those waits are short and always end.
  if (buffer.size() < total) buffer.resize(total);  // the closing quote may go one byte past the text
  char* const base = buffer.data();
  const std::string_view input(base + offset, size);
  const auto copied = std::make_unique<std::atomic<bool>[]>(chunks);
  next = 0;
  auto write_in_place = [&] {
    std::unique_ptr<char[]> aside;
    for (std::size_t i = next++; i < chunks; i = next++) {
      const std::string_view part = chunk(input, i);
      if (!aside) aside = std::make_unique_for_overwrite<char[]>(longest);
      std::memcpy(aside.get(), part.data(), part.size());
      copied[i].store(true, std::memory_order_release);
      copied[i].notify_all();
      for (std::size_t j = i; j-- > 0;) {
        if (offset + starts[j + 1] <= places[i]) break;  // this text and those before it lie in front
        if (offset + starts[j] < places[i + 1]) copied[j].wait(false, std::memory_order_acquire);
      }
      check_end(write_escaped({aside.get(), part.size()}, base + places[i]), base + places[i + 1]);
    }
  };
  run_on_threads(threads, write_in_place);
  buffer.resize(total);
  buffer.front() = '"';
  buffer.back() = '"';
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
