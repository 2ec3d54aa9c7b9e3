// Fuzzes what the page sends: the JSON check against nlohmann's, the members it lists against the
// cursor's walk, and argument reading of every command row from JSON and envelope payloads. Must
// never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/arguments.h"
#include "ipc/command_table.h"
#include "util/fatal.h"
#include "util/json_scan.h"
#include "util/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // nlohmann stops at a NUL byte and skips a byte-order mark; both are errors here.
  if (text.find('\0') == std::string::npos && text.rfind("\xef\xbb\xbf", 0) != 0) {
    if (grix::json::validate(text).ok() != nlohmann::json::accept(text)) grix::fatal("validate disagrees with nlohmann");
  }

  // The members noted during the check are the ones the cursor walks to afterwards.
  const auto members = grix::json::validate_with_members(text);
  if (members.ok() != grix::json::validate(text).ok()) grix::fatal("validate_with_members disagrees with validate");
  if (members.ok()) {
    grix::json::MemberCursor cursor(grix::json::root(text));
    std::string_view key;
    std::size_t key_offset = 0;
    grix::json::ValueRef value;
    std::size_t i = 0;
    while (cursor.next(key, key_offset, value)) {
      if (i >= members->size() || (*members)[i].raw_key != key || (*members)[i].key_offset != key_offset ||
          (*members)[i].value.text != value.text || (*members)[i].value.offset != value.offset) {
        grix::fatal("validate_with_members lists other members than the cursor");
      }
      if (value.kind() == grix::json::Kind::String) {
        // Cut into tiny pieces, a string decodes to the same text as whole.
        const std::string decoded = grix::json::decode_string(value.text, {SIZE_MAX, 1});
        if (grix::json::decode_string(value.text, {5, 1}) != decoded) {
          grix::fatal("a string decoded in pieces differs from the string decoded whole");
        }
        // The block-wise decoder and quoter of long strings read and write what a standard parser does.
        if (nlohmann::json::parse(value.text).get<std::string>() != decoded) {
          grix::fatal("a decoded string differs from nlohmann's reading of it");
        }
        std::string quoted;
        grix::json::append_quoted(quoted, decoded);
        if (nlohmann::json::parse(quoted).get<std::string>() != decoded) {
          grix::fatal("a string quoted again reads back as another text");
        }
      }
      ++i;
    }
    if (i != members->size()) grix::fatal("validate_with_members lists more members than the cursor");
  }

  const auto table = grix::ipc::command_table();
  const grix::ipc::CommandSpec& spec = table[data[0] % table.size()];
  const bool envelope = (data[0] & 0x80) != 0;
  auto payload = envelope ? grix::ipc::Payload::envelope(text) : grix::ipc::Payload::json(text);
  auto args = grix::ipc::read_arguments(spec, payload);
  (void)args;
  return 0;
}
