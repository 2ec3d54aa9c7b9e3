/*
 * Pins the JSON form of the settings record, both the exact text written and the exact error
 * messages read back. Most checks go through one helper that parses a text and serializes the
 * result, so a single string comparison covers the whole record, defaults included. Expected
 * records are made by editing one shared default text, which is itself checked against a
 * default-built record.
 */
#include "settings/settings_record.h"

#include <gtest/gtest.h>

namespace grix::settings {
namespace {

// Key order and the lack of spaces are part of the expectation, since comparisons are made on the
// whole string.
constexpr std::string_view kDefaultJson =
    R"({"auto_lock_minutes":10,"screen_capture_protection":false,"auto_start":false,"quick_capture_enabled":true,)"
    R"("tray_enabled":true,"note_sort_by":"updated","note_sort_dir":"desc","last_backup_at":null,)"
    R"("notes_panel_width":340,"files_panel_width":240,"sidebar_collapsed":false,"editor_toolbar_mode":"contextual",)"
    R"("outline_visible":true})";

// Turns either outcome into one string, so the case table can hold records and errors in the same
// column.
std::string read(std::string_view text) {
  auto settings = parse_app_settings(text);
  return settings.ok() ? serialize_app_settings(*settings) : "error: " + settings.message();
}

TEST(SettingsRecord, WritesAllThirteenKeysCompactlyInFieldOrder) {
  EXPECT_EQ(serialize_app_settings(AppSettings{}), kDefaultJson);
  AppSettings s;
  s.last_backup_at = -1;
  s.note_sort_by = "";
  s.editor_toolbar_mode = "t\"\xc3\xa9";
  // The largest value a u32 can hold.
  s.auto_lock_minutes = 4294967295u;
  const std::string text = serialize_app_settings(s);
  EXPECT_NE(text.find(R"("last_backup_at":-1)"), std::string::npos);
  EXPECT_NE(text.find(R"("editor_toolbar_mode":"t\"é")"), std::string::npos);
  auto back = parse_app_settings(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, s);
}

TEST(SettingsRecord, ReaderCases) {
  struct Case {
    std::string text;
    std::string expected;  // the serialized record, or "error: ..."
  };
  // Builds the default record with one member replaced. For "quick_capture_enabled":false it finds
  // that quoted key, runs to the next comma or closing brace, and swaps out the old
  // "quick_capture_enabled":true. The key must exist in the default text, and the value replaced
  // must hold no comma or brace.
  auto with = [](std::string_view key_and_value) {
    std::string json(kDefaultJson);
    const std::string key = std::string(key_and_value.substr(0, key_and_value.find(':')));
    const std::size_t start = json.find(key);
    const std::size_t end = json.find_first_of(",}", start);
    return json.replace(start, end - start, key_and_value);
  };
  // Columns count from 1 and point at the last character of the offending token: in
  // {"auto_lock_minutes":-1} the number fills columns 22 and 23, hence 23. Input that ends early
  // is reported one past its end. The old and new names of quick capture are one field, so giving
  // both is a duplicate in either order, even with equal values. An array fills fields by position
  // and leaves the rest at their defaults; a fourteenth element is an error. The replace lengths 6
  // and 33 are those of "desc" and "screen_capture_protection":false, quotes included.
  const std::vector<Case> cases = {
      {"{}", std::string(kDefaultJson)},
      {"[]", std::string(kDefaultJson)},
      {R"({"global_hotkey_enabled":false})", with(R"("quick_capture_enabled":false)")},
      {R"({"quick_capture_enabled":false,"global_hotkey_enabled":false})",
       "error: duplicate field `quick_capture_enabled` at line 1 column 54"},
      {R"({"global_hotkey_enabled":true,"quick_capture_enabled":true})",
       "error: duplicate field `quick_capture_enabled` at line 1 column 53"},
      {R"({"auto_lock_minutes":1,"auto_lock_minutes":2})", "error: duplicate field `auto_lock_minutes` at line 1 column 42"},
      {R"({"extra":[{"any":"thing"}],"zoom":null})", std::string(kDefaultJson)},
      {R"({"auto_lock_minutes":null})", "error: invalid type: null, expected u32 at line 1 column 25"},
      {R"({"last_backup_at":null})", std::string(kDefaultJson)},
      {R"({"last_backup_at":-5})", with(R"("last_backup_at":-5)")},
      {R"({"last_backup_at":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37"},
      {R"({"last_backup_at":1.5})", "error: invalid type: floating point `1.5`, expected i64 at line 1 column 21"},
      {R"({"auto_lock_minutes":4294967295})", with(R"("auto_lock_minutes":4294967295)")},
      {R"({"auto_lock_minutes":4294967296})", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {R"({"auto_lock_minutes":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"auto_lock_minutes":5.0})", "error: invalid type: floating point `5.0`, expected u32 at line 1 column 24"},
      {R"({"auto_lock_minutes":1e1})", "error: invalid type: floating point `10.0`, expected u32 at line 1 column 24"},
      {R"({"tray_enabled":1})", "error: invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {R"({"note_sort_by":7})", "error: invalid type: integer `7`, expected a string at line 1 column 17"},
      {R"({"note_sort_by":"","note_sort_dir":"sideways"})", with(R"("note_sort_by":"")").replace(
                                                                 with(R"("note_sort_by":"")").find(R"("desc")"), 6, R"("sideways")")},
      {R"([5,true])", with(R"("auto_lock_minutes":5)").replace(with(R"("auto_lock_minutes":5)").find("\"screen_capture_protection\":false"),
                                                                33, "\"screen_capture_protection\":true")},
      {"[0,false,false,true,true,\"updated\",\"desc\",null,340,240,false,\"contextual\",true,1]",
       "error: invalid length 14, expected fewer elements in array at line 1 column 80"},
      {R"([null])", "error: invalid type: null, expected u32 at line 1 column 5"},
      {R"("settings")", R"(error: invalid type: string "settings", expected struct AppSettings at line 1 column 10)"},
      {"5", "error: invalid type: integer `5`, expected struct AppSettings at line 1 column 1"},
      {"{\n\"tray_enabled\":\n\"no\"}", R"(error: invalid type: string "no", expected a boolean at line 3 column 4)"},
      {R"({"tray_enabled":true)", "error: EOF while parsing an object at line 1 column 21"},
  };
  // The input is printed on failure, as the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(SettingsRecord, DecodingAnArgumentGivesNoPosition) {
  // The record sits inside a larger document here and is decoded from an already located value, so
  // the message must end without the "at line … column …" that parsing a whole text adds.
  const std::string doc = R"({"settings":{"tray_enabled":"x"}})";
  json::MemberCursor members(json::root(doc));
  std::string_view key;
  std::size_t offset = 0;
  json::ValueRef value;
  // Moves to the first member, whose value is the inner settings object.
  ASSERT_TRUE(members.next(key, offset, value));
  auto decoded = decode_app_settings(value);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.message(), R"(invalid type: string "x", expected a boolean)");
}

}  // namespace
}  // namespace grix::settings
