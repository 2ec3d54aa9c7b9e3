// Fuzzes the settings reader: any text either fails with a message or gives a record that writes
// and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_record.h"
#include "util/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = grix::settings::parse_app_settings(text);
  if (!settings.ok()) {
    if (settings.message().empty()) grix::fatal("settings error without a message");
    return 0;
  }
  auto again = grix::settings::parse_app_settings(grix::settings::serialize_app_settings(*settings));
  if (!again.ok() || !(*again == *settings)) grix::fatal("settings do not survive a write and read");
  return 0;
}
