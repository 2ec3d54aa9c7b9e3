// The binary envelope: a command request that carries byte arrays as raw bytes instead of JSON
// arrays of numbers, so that a large file costs its own size on the way in and not four times that.
// Plain JSON requests always work as well; the envelope is an addition, not a replacement.
//
// Sent with Content-Type "application/x-grix-envelope". Layout (all integers little endian):
//
//   magic     8 bytes   "GRIXENV1"
//   json_len  4 bytes   length of the JSON part
//   json      json_len bytes: the argument object as UTF-8 JSON text, read exactly as a plain JSON
//             payload (it holds every argument except those given as fields; may be empty = {})
//   then zero or more fields, up to the end of the body, each:
//     key_len   2 bytes   1 to 1024
//     key       key_len bytes: the payload key the field supplies (UTF-8, e.g. "data")
//     data_len  8 bytes
//     data      data_len bytes, raw
//
// A field supplies the value of its key as if the JSON object held it: for a byte-array argument it
// is the byte array; for an argument of any other kind it is a value of the wrong type. A key may
// appear once only, and not in the JSON object as well. A body that breaks these rules is rejected
// as a whole with "invalid IPC envelope: <what is wrong>".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::ipc {

inline constexpr std::string_view kEnvelopeContentType = "application/x-grix-envelope";
inline constexpr std::string_view kEnvelopeMagic = "GRIXENV1";
inline constexpr std::size_t kMaxEnvelopeKeyLength = 1024;

struct EnvelopeField {
  std::string key;
  std::string_view data;  // into the body
};

struct EnvelopeView {
  std::string_view json;               // into the body
  std::vector<EnvelopeField> fields;   // in body order, keys unique
};

// Splits an envelope body. The views point into `body`. Checks the layout and that field keys are
// unique and UTF-8; whether a field key also appears in the JSON object is checked when the JSON is
// read. Error: "invalid IPC envelope: ...".
Result<EnvelopeView> parse_envelope(std::string_view body);

// Builds an envelope body (for callers in C++: tests, benchmarks, tools).
std::string encode_envelope(std::string_view json, const std::vector<std::pair<std::string, ByteView>>& fields);

}  // namespace grix::ipc
