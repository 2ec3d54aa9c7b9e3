// Fuzzes what the page sends: the JSON check against nlohmann's, and argument reading of every
// command row from JSON and envelope payloads. Must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/arguments.h"
#include "ipc/command_table.h"
#include "util/fatal.h"
#include "util/json_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // nlohmann stops at a NUL byte and skips a byte-order mark; both are errors here.
  if (text.find('\0') == std::string::npos && text.rfind("\xef\xbb\xbf", 0) != 0) {
    if (grix::json::validate(text).ok() != nlohmann::json::accept(text)) grix::fatal("validate disagrees with nlohmann");
  }

  const auto table = grix::ipc::command_table();
  const grix::ipc::CommandSpec& spec = table[data[0] % table.size()];
  const bool envelope = (data[0] & 0x80) != 0;
  auto payload = envelope ? grix::ipc::Payload::envelope(text) : grix::ipc::Payload::json(text);
  auto args = grix::ipc::read_arguments(spec, payload);
  (void)args;
  return 0;
}
