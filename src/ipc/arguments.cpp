#include "ipc/arguments.h"

#include <algorithm>
#include <limits>

#include "ipc/envelope.h"
#include "util/fatal.h"
#include "util/json_scan.h"

namespace grix::ipc {
namespace {

using json::Kind;
using json::Number;
using json::ValueRef;

// Where one key's value was found.
struct Found {
  enum class Source { Missing, Json, Field } source = Source::Missing;
  ValueRef value;
  std::string_view field_data;
};

// The readable form of a request: the top-level members of the JSON object (in document order,
// duplicates kept) and the envelope fields.
struct PayloadView {
  std::string_view document;
  std::vector<json::Member> members;
  std::vector<EnvelopeField> fields;

  Found find(std::string_view key) const {
    for (const EnvelopeField& field : fields) {
      if (field.key == key) return Found{Found::Source::Field, {}, field.data};
    }
    Found found;
    for (const json::Member& member : members) {  // the last equal key counts
      if (json::string_equals(member.raw_key, key)) found = Found{Found::Source::Json, member.value, {}};
    }
    return found;
  }
};

Result<PayloadView> view_payload(const Payload& payload) {
  PayloadView view;
  std::string_view document = payload.body();
  if (payload.type() == Payload::Type::Envelope) {
    auto envelope = parse_envelope(payload.body());
    if (!envelope.ok()) return envelope.error();
    document = envelope->json;
    view.fields = std::move(envelope->fields);
  }
  view.document = document;
  if (json::root(document).text.empty()) return view;  // no text: no keys
  // One walk checks the text and finds the top-level members: a large argument is read once here.
  auto members = json::validate_with_members(document);
  if (!members.ok()) return make_error("invalid IPC payload: " + members.message());
  view.members = std::move(members).value();
  for (const EnvelopeField& field : view.fields) {
    for (const json::Member& member : view.members) {
      if (json::string_equals(member.raw_key, field.key)) {
        return make_error("invalid IPC envelope: the key `" + field.key + "` is given both as a field and in the JSON part");
      }
    }
  }
  return view;
}

// What a value of the argument's kind is called in mismatch texts; a record by the name its
// reader gives it.
std::string expected_name(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return "a string";
    case ArgKind::TextList:
    case ArgKind::OptionalTextList:
    case ArgKind::ByteArray: return "a sequence";
    case ArgKind::Integer: return "i64";
    case ArgKind::Boolean: return "a boolean";
    case ArgKind::Record: return "struct " + std::string(arg.record);
  }
  return "a value";
}

Result<Arguments::Value> read_text(ValueRef value) {
  if (value.kind() != Kind::String) return make_error(json::invalid_type(value, "a string"));
  return Arguments::Value(json::decode_string(value.text));
}

Result<Arguments::Value> read_text_list(ValueRef value) {
  if (value.kind() != Kind::Array) return make_error(json::invalid_type(value, "a sequence"));
  json::ElementCursor elements(value);
  std::vector<std::string> list;
  list.reserve(elements.count_remaining());
  ValueRef element;
  while (elements.next(element)) {
    if (element.kind() != Kind::String) return make_error(json::invalid_type(element, "a string"));
    list.push_back(json::decode_string(element.text));
  }
  return Arguments::Value(std::move(list));
}

// Reads an array of byte values the way a JSON reader would, element by element, with the exact
// error of the first element that does not fit.
Result<Arguments::Value> read_byte_array_generic(ValueRef value) {
  if (value.kind() != Kind::Array) return make_error(json::invalid_type(value, "a sequence"));
  json::ElementCursor elements(value);
  Bytes bytes;
  bytes.reserve(elements.count_remaining());
  ValueRef element;
  while (elements.next(element)) {
    if (element.kind() != Kind::Number) return make_error(json::invalid_type(element, "u8"));
    Number n = json::read_number(element.text);
    if (n.type == Number::Type::Float) return make_error(json::invalid_type(element, "u8"));
    if (n.type == Number::Type::Negative || n.u > 255) return make_error(json::invalid_value(element, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(n.u));
  }
  return Arguments::Value(FramedBytes(std::move(bytes)));
}

Result<Arguments::Value> finish(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return Arguments::Value(FramedBytes(std::move(bytes)));
}

// A large file arrives as one long array of small integers. This reads it in one pass straight from
// the (already validated) text into a buffer sized by its commas, so it costs the file's size once
// more and nothing per element; anything unusual in it is left to the generic reader above.
Result<Arguments::Value> read_byte_array(ValueRef value) {
  const std::string_view t = value.text;
  if (value.kind() != Kind::Array) return read_byte_array_generic(value);
  auto is_ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  Bytes bytes(static_cast<std::size_t>(std::count(t.begin(), t.end(), ',')) + 1);
  std::size_t count = 0;
  std::size_t p = 1;
  while (p < t.size() && is_ws(t[p])) ++p;
  if (t[p] == ']') return Arguments::Value(FramedBytes(Bytes{}));
  // Lengths of 1 to 3 digits are mixed at random in a file, so each element's length and value are
  // computed without a branch; one rarely taken branch leaves for the careful loop below.
  auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10); };
  while (p + 4 <= t.size()) {
    const char c0 = t[p], c1 = t[p + 1], c2 = t[p + 2];
    const unsigned d1 = digit(c1);
    const unsigned d2 = d1 & digit(c2);
    const unsigned d3 = d2 & digit(t[p + 3]);
    const unsigned v1 = static_cast<unsigned>(c0 - '0');
    const unsigned v2 = v1 * 10 + static_cast<unsigned>(c1 - '0');
    const unsigned v3 = v2 * 10 + static_cast<unsigned>(c2 - '0');
    const unsigned v = v1 + d1 * (v2 - v1) + d2 * (v3 - v2);  // unsigned wrap-around cancels out
    const std::size_t length = 1 + d1 + d2;
    const char after = t[p + length];
    const unsigned ok = digit(c0) & (d3 ^ 1u) & static_cast<unsigned>(v <= 255) &
                        static_cast<unsigned>(!(c0 == '0' && d1)) & static_cast<unsigned>(after == ',' || after == ']');
    if (!ok) break;
    bytes[count++] = static_cast<std::uint8_t>(v);  // count <= commas + 1 = size
    p += length + 1;
    if (after == ']') return finish(std::move(bytes), count);
  }
  // Element by element from where the fast loop stopped (white space between elements, the last
  // few bytes of the text); anything that is not a plain byte value goes to the generic reader.
  for (;;) {
    unsigned element = 0;
    const std::size_t start = p;
    while (p < t.size() && p - start < 4 && t[p] >= '0' && t[p] <= '9') {
      element = element * 10 + static_cast<unsigned>(t[p++] - '0');
    }
    const std::size_t length = p - start;
    if (length == 0 || length > 3 || element > 255 || (length > 1 && t[start] == '0')) {
      return read_byte_array_generic(value);
    }
    while (p < t.size() && is_ws(t[p])) ++p;
    if (t[p] != ',' && t[p] != ']') return read_byte_array_generic(value);  // a fraction, exponent, ...
    bytes[count++] = static_cast<std::uint8_t>(element);
    if (t[p] == ']') break;
    ++p;
    while (p < t.size() && is_ws(t[p])) ++p;
  }
  return finish(std::move(bytes), count);
}

Result<Arguments::Value> read_integer(ValueRef value) {
  if (value.kind() != Kind::Number) return make_error(json::invalid_type(value, "i64"));
  Number n = json::read_number(value.text);
  switch (n.type) {
    case Number::Type::Float: return make_error(json::invalid_type(value, "i64"));
    case Number::Type::Negative: return Arguments::Value(n.i);
    case Number::Type::Unsigned:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return make_error(json::invalid_value(value, "i64"));
      }
      return Arguments::Value(static_cast<std::int64_t>(n.u));
  }
  return make_error(json::invalid_type(value, "i64"));
}

Result<Arguments::Value> read_boolean(ValueRef value) {
  if (value.kind() != Kind::Boolean) return make_error(json::invalid_type(value, "a boolean"));
  return Arguments::Value(value.text == "true");
}

Arguments::Value read_record_json(ValueRef value) { return Arguments::Value(std::string(value.text)); }

bool is_optional(ArgKind kind) { return kind == ArgKind::OptionalText || kind == ArgKind::OptionalTextList; }

// Where the bytes of one envelope field lie in the body: the argument that will own the body.
struct BodyField {
  std::size_t index = 0;  // of the argument
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The value of one argument, or the detail of its rejection. The first byte argument found in an
// envelope field is only noted in `body_field` (its value is filled in once every argument is read);
// a later one is copied.
Result<Arguments::Value> read_one(const CommandSpec& spec, const ArgSpec& arg, const PayloadView& view,
                                  std::string_view body, std::size_t index, std::optional<BodyField>& body_field) {
  Found found = view.find(arg.key);
  if (found.source == Found::Source::Missing) {
    if (is_optional(arg.kind)) return Arguments::Value(std::monostate{});
    return make_error("command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
  }
  if (found.source == Found::Source::Field) {
    if (arg.kind != ArgKind::ByteArray) {
      return make_error("invalid type: byte array, expected " + expected_name(arg));
    }
    if (!body_field) {
      body_field = BodyField{index, static_cast<std::size_t>(found.field_data.data() - body.data()), found.field_data.size()};
      return Arguments::Value(FramedBytes());
    }
    return Arguments::Value(FramedBytes(Bytes(found.field_data.begin(), found.field_data.end())));
  }
  const ValueRef value = found.value;
  if (value.kind() == Kind::Null && is_optional(arg.kind)) return Arguments::Value(std::monostate{});
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return read_text(value);
    case ArgKind::TextList:
    case ArgKind::OptionalTextList: return read_text_list(value);
    case ArgKind::ByteArray: return read_byte_array(value);
    case ArgKind::Integer: return read_integer(value);
    case ArgKind::Boolean: return read_boolean(value);
    case ArgKind::Record: return read_record_json(value);
  }
  return make_error("unknown argument kind");
}

std::string rejection_text(const CommandSpec& spec, const ArgSpec& arg, std::string_view detail) {
  return "invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) + "`: " +
         std::string(detail);
}

}  // namespace

Result<Arguments> read_arguments(const CommandSpec& spec, Payload& payload) {
  if (spec.args.empty()) return Arguments(spec, {});  // whatever the payload holds
  if (payload.type() == Payload::Type::Bytes) {
    const ArgSpec& first = spec.args.front();
    return make_error(rejection_text(spec, first,
                                "command " + std::string(spec.name) + " expected a value for key " +
                                    std::string(first.key) + " but the IPC call used a bytes payload"));
  }
  GRIX_TRY_ASSIGN(PayloadView view, view_payload(payload));
  std::vector<Arguments::Value> values;
  values.reserve(spec.args.size());
  std::optional<BodyField> body_field;
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    const ArgSpec& arg = spec.args[i];
    auto value = read_one(spec, arg, view, payload.body(), i, body_field);
    if (!value.ok()) return make_error(rejection_text(spec, arg, value.message()));
    values.push_back(std::move(value).value());
  }
  if (body_field) {
    // Every other value is read (the views into the body are done with): the byte argument takes
    // the whole body and keeps its bytes where they are.
    values[body_field->index] = FramedBytes(payload.take_envelope_body(), body_field->offset, body_field->size);
  }
  return Arguments(spec, std::move(values));
}

std::size_t Arguments::index_of(std::string_view key) const {
  for (std::size_t i = 0; i < spec_->args.size(); ++i) {
    if (spec_->args[i].key == key) return i;
  }
  fatal("command " + std::string(spec_->name) + " has no argument `" + std::string(key) + "`");
}

std::size_t Arguments::index_of(std::string_view key, ArgKind kind) const {
  const std::size_t i = index_of(key);
  if (spec_->args[i].kind != kind) {
    fatal("command " + std::string(spec_->name) + " reads `" + std::string(key) + "` with the wrong kind");
  }
  return i;
}

std::string Arguments::take_text(std::string_view key) {
  return std::move(std::get<std::string>(values_[index_of(key, ArgKind::Text)]));
}

std::optional<std::string> Arguments::take_optional_text(std::string_view key) {
  auto& v = values_[index_of(key, ArgKind::OptionalText)];
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::move(std::get<std::string>(v));
}

std::vector<std::string> Arguments::take_text_list(std::string_view key) {
  return std::move(std::get<std::vector<std::string>>(values_[index_of(key, ArgKind::TextList)]));
}

std::optional<std::vector<std::string>> Arguments::take_optional_text_list(std::string_view key) {
  auto& v = values_[index_of(key, ArgKind::OptionalTextList)];
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::move(std::get<std::vector<std::string>>(v));
}

Bytes Arguments::take_bytes(std::string_view key) {
  return std::get<FramedBytes>(values_[index_of(key, ArgKind::ByteArray)]).take_bytes();
}

FramedBytes Arguments::take_framed_bytes(std::string_view key) {
  return std::move(std::get<FramedBytes>(values_[index_of(key, ArgKind::ByteArray)]));
}

std::int64_t Arguments::integer(std::string_view key) const {
  return std::get<std::int64_t>(values_[index_of(key, ArgKind::Integer)]);
}

bool Arguments::boolean(std::string_view key) const {
  return std::get<bool>(values_[index_of(key, ArgKind::Boolean)]);
}

std::string Arguments::take_record_json(std::string_view key) {
  return std::move(std::get<std::string>(values_[index_of(key, ArgKind::Record)]));
}

std::string Arguments::rejection(std::string_view key, std::string_view detail) const {
  return rejection_text(*spec_, spec_->args[index_of(key)], detail);
}

}  // namespace grix::ipc
