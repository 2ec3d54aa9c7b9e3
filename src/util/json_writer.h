// A JSON writer that appends straight to one text, for the replies to the page: no tree of nodes
// is built, so a reply of tens of megabytes costs its own size once.
//
// The output is compact (no blanks) and its strings follow one fixed form, the one the page has
// always received:
// - '"' and '\\' are escaped with a backslash; U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n
//   \f \r; the other characters below U+0020 as \u00XX with lowercase hex digits;
// - everything else, '/' and DEL (U+007F) included, is written as it is: non-ASCII characters stay
//   UTF-8;
// - bytes that are not well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates,
//   values above U+10FFFF, cut-off sequences) are replaced: each maximal part of an ill-formed
//   sequence becomes one U+FFFD (the Unicode "maximal subpart" practice). A text from outside may be
//   damaged; the answer is still one valid JSON value.
//
// Values are written with `write_json(writer, value)`: overloads for texts, integers, booleans,
// null, optional values (null when absent) and vectors (arrays) are here; a record declares its own
// `write_json(json::Writer&, const Record&)` in its namespace, where argument lookup finds it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grix::json {

// Appends `text` as a JSON string (quotes included), in the form described above.
void append_quoted(std::string& out, std::string_view text);

// The size append_quoted adds for `text`, for reserving a large reply exactly.
std::size_t quoted_size(std::string_view text);

// How quote_in_place_if_utf8 shares out a large text: cut into chunks of about `chunk_bytes`, which
// up to `threads` threads (0: one per core) check, measure and write.
struct QuoteWork {
  std::size_t chunk_bytes = std::size_t{256} * 1024;
  unsigned threads = 0;
};

// For a large text that already lies in `buffer` at [offset, offset + size): rewrites `buffer` to
// hold exactly that text's JSON string. The text is checked and measured chunk by chunk on all
// cores, and each chunk's string is then written to its place. While the escapes fit in the
// `offset` bytes in front of the text, the string is written over the text itself (each thread
// copies its chunk aside first, so at most a chunk per thread is held twice); when they do not,
// the string is written to a new buffer that replaces `buffer`.
// False when the text is not well-formed UTF-8; `buffer` then holds nothing of use.
bool quote_in_place_if_utf8(std::string& buffer, std::size_t offset, std::size_t size, QuoteWork work = {});

class Writer {
 public:
  Writer() = default;

  // Room for `bytes` of output, so that a reply whose size is known roughly is allocated once.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void string(std::string_view value);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object.
  void key(std::string_view name);

  // One member: the key and its value.
  template <class T>
  void member(std::string_view name, const T& value);

  std::size_t size() const { return out_.size(); }
  // The text written so far.
  std::string_view text() const { return out_; }
  // Empties the writer and keeps its memory, for writing many small texts in a row.
  void clear() {
    out_.clear();
    needs_comma_ = false;
  }
  // The text written so far; the writer is empty afterwards.
  std::string take() {
    needs_comma_ = false;
    return std::move(out_);
  }

 private:
  // Values after the first in an array or object are preceded by a comma.
  void separate() {
    if (needs_comma_) out_.push_back(',');
    needs_comma_ = true;
  }

  std::string out_;
  bool needs_comma_ = false;
};

inline void write_json(Writer& out, std::string_view value) { out.string(value); }
inline void write_json(Writer& out, const std::string& value) { out.string(value); }
inline void write_json(Writer& out, const char* value) { out.string(value); }
inline void write_json(Writer& out, bool value) { out.boolean(value); }
inline void write_json(Writer& out, std::nullptr_t) { out.null(); }

template <std::integral T>
  requires(!std::same_as<T, bool>)
void write_json(Writer& out, T value) {
  if constexpr (std::signed_integral<T>) {
    out.integer(value);
  } else {
    out.unsigned_integer(value);
  }
}

template <class T>
void write_json(Writer& out, const std::optional<T>& value) {
  if (value) {
    write_json(out, *value);
  } else {
    out.null();
  }
}

template <class T>
void write_json(Writer& out, const std::vector<T>& values) {
  out.begin_array();
  for (const T& value : values) write_json(out, value);
  out.end_array();
}

template <class T>
void Writer::member(std::string_view name, const T& value) {
  key(name);
  write_json(*this, value);
}

// A value that the writer can write.
template <class T>
concept Writable = requires(Writer& out, const T& value) { write_json(out, value); };

// `value` as one JSON text.
template <Writable T>
std::string to_text(const T& value) {
  Writer out;
  write_json(out, value);
  return out.take();
}

}  // namespace grix::json
