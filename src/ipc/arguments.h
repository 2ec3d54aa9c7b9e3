// Reading a command's payload arguments by its row of the command table.
//
// Keys are looked up in the top-level JSON object by exact, case-sensitive comparison (after the
// JSON escapes of the key are decoded); keys that no argument reads are ignored; when a key appears
// more than once the last one counts; a payload that is JSON but not an object has no keys.
//
// | kind               | accepted                                   | missing  | null     |
// |--------------------|--------------------------------------------|----------|----------|
// | text               | a string (empty included)                  | rejected | rejected |
// | optional text      | a string                                   | absent   | absent   |
// | text list          | an array of strings (empty, duplicates ok) | rejected | rejected |
// | optional text list | as text list                               | absent   | absent   |
// | byte array         | an array of integers 0..255, or an envelope field | rejected | rejected |
// | integer            | an integer in the signed 64-bit range, written without fraction or exponent | rejected | rejected |
// | boolean            | true or false                              | rejected | rejected |
// | record             | any value, kept as its JSON text (below)   | rejected | kept     |
//
// A record argument (the page's settings object) is read by the command's binding, which knows the
// record; the bridge keeps the value's JSON text as it arrived (raw bytes in its place are refused
// as "invalid type: byte array, expected struct {record}"). When the binding's reader refuses the
// value, the binding answers with `rejection(key, reader's text)`, the form of every refusal here.
//
// Arguments are read in row order and the first failure rejects the call with
//   "invalid args `{key}` for command `{command}`: {detail}"
// where the detail is "command {command} missing required key {key}", or
// "command {command} expected a value for key {key} but the IPC call used a bytes payload", or the
// reader's description of the mismatch ("invalid type: integer `5`, expected a string",
// "invalid value: integer `256`, expected u8", ...), or the record reader's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/command_table.h"
#include "ipc/payload.h"
#include "util/bytes.h"
#include "util/framed_bytes.h"
#include "util/result.h"

namespace grix::ipc {

// The arguments of one call, read and checked; a handler takes each one out by its key. Asking for a
// key the command's row does not have, or with another kind than the row's, is a wiring fault that
// stops the program.
class Arguments {
 public:
  // A text, or a record's JSON text, is a std::string.
  using Value = std::variant<std::monostate, std::string, std::vector<std::string>, FramedBytes, std::int64_t, bool>;

  Arguments(const CommandSpec& spec, std::vector<Value> values) : spec_(&spec), values_(std::move(values)) {}

  std::string take_text(std::string_view key);
  std::optional<std::string> take_optional_text(std::string_view key);
  std::vector<std::string> take_text_list(std::string_view key);
  std::optional<std::vector<std::string>> take_optional_text_list(std::string_view key);
  Bytes take_bytes(std::string_view key);
  // The byte argument where it arrived: the bytes of an envelope field stay inside the request's
  // body (which the arguments then own), so a large file is not copied to be read.
  FramedBytes take_framed_bytes(std::string_view key);
  std::int64_t integer(std::string_view key) const;
  bool boolean(std::string_view key) const;
  // The JSON text of a record argument, for the binding's own reader.
  std::string take_record_json(std::string_view key);

  // The call's refusal for the argument `key` with the reader's `detail`:
  // "invalid args `{key}` for command `{command}`: {detail}".
  std::string rejection(std::string_view key, std::string_view detail) const;

  const CommandSpec& spec() const { return *spec_; }

 private:
  std::size_t index_of(std::string_view key) const;
  std::size_t index_of(std::string_view key, ArgKind kind) const;

  const CommandSpec* spec_;
  std::vector<Value> values_;
};

// Reads every argument of `spec` from `payload`. Error: the complete rejection text (see above), or
// for a payload that is not well-formed, "invalid IPC payload: ..." / "invalid IPC envelope: ...".
// The first byte argument given as an envelope field takes the envelope's body out of `payload`
// (the payload is empty afterwards) and keeps its bytes in it; every other value is a copy.
Result<Arguments> read_arguments(const CommandSpec& spec, Payload& payload);

}  // namespace grix::ipc
