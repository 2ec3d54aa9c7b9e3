// AppSettings: the user's settings record, one per vault, and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_scan.h"
#include "util/result.h"

namespace grix::settings {

// Field order is the order of the JSON form. Defaults are what a missing key takes.
struct AppSettings {
  std::uint32_t auto_lock_minutes = 10;  // 0 switches auto-lock off
  bool screen_capture_protection = false;
  bool auto_start = false;
  bool quick_capture_enabled = true;     // also read from the older key "global_hotkey_enabled"
  bool tray_enabled = true;
  std::string note_sort_by = "updated";  // the texts and widths are the page's: stored unchanged
  std::string note_sort_dir = "desc";
  std::optional<std::int64_t> last_backup_at;  // Unix seconds
  std::uint32_t notes_panel_width = 340;
  std::uint32_t files_panel_width = 240;
  bool sidebar_collapsed = false;
  std::string editor_toolbar_mode = "contextual";
  bool outline_visible = true;

  bool operator==(const AppSettings&) const = default;
};

// One compact JSON object (no blanks) with all 13 keys in field order; last_backup_at as an integer
// or null.
std::string serialize_app_settings(const AppSettings& settings);

// Reads a record from a value inside a validated JSON document:
// - an object: each of the 13 keys sets its field ("global_hotkey_enabled" is a second name of
//   quick_capture_enabled); other keys are skipped whatever their value; missing keys take the
//   defaults. A field given twice, also once under each name, fails with "duplicate field `name`".
// - types are strict: booleans true/false; the three unsigned fields integers 0..4294967295;
//   last_backup_at a signed 64-bit integer or null; texts any string. null for any other field, a
//   number written with a fraction or exponent, and an integer out of range fail.
// - an array: the fields in order; missing trailing elements take defaults; more than 13 fail.
// - anything else fails, naming "struct AppSettings" as what was expected.
// Error: the reader's text ("invalid type: ...", "invalid value: ...", "duplicate field `...`",
// "invalid length N, expected fewer elements in array"), without a position.
Result<AppSettings> decode_app_settings(json::ValueRef value);

// Reads a record from a whole JSON text (a file's content) by the same rules; every error, syntax
// errors included, ends with " at line L column C".
Result<AppSettings> parse_app_settings(std::string_view text);

}  // namespace grix::settings
