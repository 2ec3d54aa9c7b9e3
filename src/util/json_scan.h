// A JSON reader that works on the text in place instead of building a tree.
//
// Command payloads can carry tens of megabytes (a file as an array of byte values), and a tree of
// one node per number would cost many times that. Here the text is checked once (`validate`), and
// readers then walk the checked text: they find members and elements as views into it, decode only
// the strings they need, and read numbers without a tree. Every view records where its value starts
// in the document, so errors can name a line and column.
//
// Duplicate object keys are kept in document order: callers decide what a repeated key means.
// Numbers follow the common reading of JSON readers: text without a fraction or exponent is an
// integer when it fits 64 bits (unsigned, or signed when negative; "-0" is the integer 0); anything
// else is floating point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace grix::json {

enum class Kind { Null, Boolean, Number, String, Array, Object };

// Checks that `text` is exactly one JSON value (RFC 8259) with optional white space around it:
// strings hold valid UTF-8 and no raw control characters, escapes are well formed and \u escapes of
// surrogates form pairs, numbers follow the grammar and do not overflow a double. No nesting limit
// (the check does not recurse). A byte-order mark is not accepted.
// Error: a description such as "expected `,` or `]` at line 1 column 7".
Status validate(std::string_view text);

// One value inside a validated document: its exact text (no surrounding white space) and the byte
// offset of its first character within the whole document.
struct ValueRef {
  std::string_view text;
  std::size_t offset = 0;

  Kind kind() const;
  // Offset of the value's last character within the document (for error positions).
  std::size_t last_offset() const { return offset + (text.empty() ? 0 : text.size() - 1); }
};

// The single value of a validated document.
ValueRef root(std::string_view document);

// One member of an object: the key's text with its quotes, where the key starts in the document,
// and the value.
struct Member {
  std::string_view raw_key;
  std::size_t key_offset = 0;
  ValueRef value;
};

// validate(text), and when the document is an object, its members in document order (repeated keys
// kept): they are noted while the text is checked, so a large payload is walked once. A document
// that is valid but not an object has no members. Errors as validate.
Result<std::vector<Member>> validate_with_members(std::string_view text);

// Walks the members of a validated object in document order.
class MemberCursor {
 public:
  explicit MemberCursor(ValueRef object);
  // Moves to the next member. `raw_key` is the key's text with its quotes; `key_offset` where it
  // starts. False after the last member.
  bool next(std::string_view& raw_key, std::size_t& key_offset, ValueRef& value);

 private:
  ValueRef object_;
  std::size_t pos_;
  bool done_;
};

// Walks the elements of a validated array in order.
class ElementCursor {
 public:
  explicit ElementCursor(ValueRef array);
  bool next(ValueRef& element);
  // Number of elements left, counted without decoding them (one pass over the text).
  std::size_t count_remaining() const;

 private:
  ValueRef array_;
  std::size_t pos_;
  bool done_;
};

// How decode_string shares out a long string: cut into pieces of about `chunk_bytes`, which up to
// `threads` threads (0: one per core) decode; a string shorter than two pieces is decoded here.
struct DecodeWork {
  std::size_t chunk_bytes = std::size_t{256} * 1024;
  unsigned threads = 0;
};

// The text of a validated string (quotes included in `quoted`), escapes decoded. The result is
// allocated once at its final capacity, so no partial copy of it is left in freed memory.
std::string decode_string(std::string_view quoted, DecodeWork work = {});

// True when the validated string `quoted` decodes to exactly `text`, without allocating.
bool string_equals(std::string_view quoted, std::string_view text);

struct Number {
  enum class Type { Unsigned, Negative, Float };
  Type type = Type::Unsigned;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Negative
  double f = 0;         // Float
};

// Reads a validated number.
Number read_number(std::string_view text);

// How a value is named in error texts: "null", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"abc\"", "sequence", "map". Long strings are shortened.
std::string describe(ValueRef value);

// "invalid type: {describe(value)}, expected {expected}".
std::string invalid_type(ValueRef value, std::string_view expected);
// "invalid value: {describe(value)}, expected {expected}".
std::string invalid_value(ValueRef value, std::string_view expected);

// 1-based line and column of the byte at `offset` in `document`; columns count bytes.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};
Position position_of(std::string_view document, std::size_t offset);

// " at line L column C" for `offset` in `document`.
std::string position_suffix(std::string_view document, std::size_t offset);

}  // namespace grix::json
