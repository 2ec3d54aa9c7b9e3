/*
 * Splits a request body into its JSON text and raw fields, and builds such a body from the same
 * parts. The parser moves one position forward through the body and compares each length it reads
 * with the bytes left before using it. Its result points into the caller's buffer, which must
 * outlive it; only the keys are copied. The encoder writes the same layout but makes none of the
 * parser's checks.
 */
#include "ipc/envelope.h"

#include <set>

#include "util/json_scan.h"

namespace grix::ipc {
namespace {

// Goes from the last byte to the first, so the last one ends up most significant: bytes 02 01 give
// 1, then 1 * 256 + 2 = 258. Eight bytes is the most that fits.
std::uint64_t read_le(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// The value must fit in `size` bytes, as higher bits are dropped.
void write_le(std::string& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

Error malformed(std::string_view what) { return make_error("invalid IPC envelope: " + std::string(what)); }

// Stricter than its name: quotes, backslashes and control bytes are refused too, since they would
// end or change the quoted string built below.
bool is_utf8(std::string_view text) {
  // A JSON string of the text validates exactly the UTF-8 rules (the key has no quotes or escapes
  // to worry about when it is checked byte by byte first).
  for (char c : text) {
    if (c == '"' || c == '\\' || static_cast<std::uint8_t>(c) < 0x20) return false;
  }
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return json::validate(quoted).ok();
}

}  // namespace

Result<EnvelopeView> parse_envelope(std::string_view body) {
  if (body.size() < kEnvelopeMagic.size() + 4 || body.substr(0, kEnvelopeMagic.size()) != kEnvelopeMagic) {
    return malformed("the body does not start with the envelope header");
  }
  std::size_t pos = kEnvelopeMagic.size();
  const std::uint64_t json_len = read_le(body.substr(pos, 4));
  pos += 4;
  if (json_len > body.size() - pos) return malformed("the JSON part is longer than the body");
  EnvelopeView view;
  view.json = body.substr(pos, json_len);
  pos += json_len;
  std::set<std::string, std::less<>> keys;
  while (pos < body.size()) {
    if (body.size() - pos < 2) return malformed("a field header is cut off");
    const std::uint64_t key_len = read_le(body.substr(pos, 2));
    pos += 2;
    if (key_len == 0 || key_len > kMaxEnvelopeKeyLength) return malformed("a field key must be 1 to 1024 bytes long");
    if (body.size() - pos < key_len + 8) return malformed("a field header is cut off");
    std::string key(body.substr(pos, key_len));
    pos += key_len;
    if (!is_utf8(key)) return malformed("a field key is not plain UTF-8 text");
    const std::uint64_t data_len = read_le(body.substr(pos, 8));
    pos += 8;
    // Compared by subtraction because `pos + data_len` could wrap around for a huge 64-bit length
    // and pass.
    if (data_len > body.size() - pos) return malformed("the data of field `" + key + "` is longer than the body");
    // The set keeps its own copy, so the key can still be moved into the field afterwards.
    if (!keys.insert(key).second) return malformed("the key `" + key + "` is given twice");
    view.fields.push_back(EnvelopeField{std::move(key), body.substr(pos, data_len)});
    pos += data_len;
  }
  return view;
}

std::string encode_envelope(std::string_view json, const std::vector<std::pair<std::string, ByteView>>& fields) {
  std::size_t size = kEnvelopeMagic.size() + 4 + json.size();
  // For "{}" and a field "data" of 3 bytes: 8 + 4 + 2, then 2 + 4 + 8 + 3, makes 31.
  for (const auto& [key, data] : fields) size += 2 + key.size() + 8 + data.size();
  std::string out;
  out.reserve(size);
  out.append(kEnvelopeMagic);
  write_le(out, json.size(), 4);
  out.append(json);
  for (const auto& [key, data] : fields) {
    write_le(out, key.size(), 2);
    out.append(key);
    write_le(out, data.size(), 8);
    out.append(as_text(data));
  }
  return out;
}

}  // namespace grix::ipc
