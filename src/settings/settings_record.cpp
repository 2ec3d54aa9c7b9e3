/*
 * Converts the settings record to and from JSON. Parsing validates the whole text, then walks the
 * object or array, turning each key or element position into a field index that one shared
 * dispatcher reads into the record. A failure travels with its offset beside the result, so the
 * whole-text entry point can append a line and column while the value-level one returns the
 * message alone.
 */
#include "settings/settings_record.h"

#include <array>
#include <limits>

#include "util/json_writer.h"

namespace grix::settings {
namespace {

using json::Kind;
using json::Number;
using json::ValueRef;

constexpr std::size_t kFieldCount = 13;
// A field's index is its identity: the cases of read_field, the element order of the array form
// and kQuickCaptureField all depend on it, so a reordering or insertion must be made in all of
// them together.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "auto_lock_minutes", "screen_capture_protection", "auto_start", "quick_capture_enabled",
    "tray_enabled", "note_sort_by", "note_sort_dir", "last_backup_at", "notes_panel_width",
    "files_panel_width", "sidebar_collapsed", "editor_toolbar_mode", "outline_visible"};
constexpr std::size_t kQuickCaptureField = 3;
constexpr std::string_view kQuickCaptureAlias = "global_hotkey_enabled";

// A decoding failure: the reader's text and where in the document it was found.
struct Failure {
  std::string message;
  std::size_t offset = 0;
};

// Scalars are reported at their last character, containers at their first, as JSON readers do.
std::size_t report_offset(ValueRef value) {
  // For example, a `true` at offsets 5 to 8 is reported at 8, but an array opening at 5 is
  // reported at 5.
  return value.kind() == Kind::Array || value.kind() == Kind::Object ? value.offset : value.last_offset();
}

Failure type_failure(ValueRef value, std::string_view expected) {
  return {json::invalid_type(value, expected), report_offset(value)};
}
Failure value_failure(ValueRef value, std::string_view expected) {
  return {json::invalid_value(value, expected), report_offset(value)};
}

std::optional<Failure> read_bool(ValueRef value, bool& out) {
  if (value.kind() != Kind::Boolean) return type_failure(value, "a boolean");
  // The kind is already known to be Boolean, so any text other than "true" can only be "false".
  out = value.text == "true";
  return std::nullopt;
}

std::optional<Failure> read_u32(ValueRef value, std::uint32_t& out) {
  if (value.kind() != Kind::Number) return type_failure(value, "u32");
  Number n = json::read_number(value.text);
  // The written form decides, not the numeric value: 10.0 is a type failure even though it equals
  // an integer.
  if (n.type == Number::Type::Float) return type_failure(value, "u32");
  // Checked before the narrowing cast, which would otherwise wrap: 4294967295 is accepted, while
  // 4294967296 would become 0 and is refused as a value failure.
  if (n.type == Number::Type::Negative || n.u > std::numeric_limits<std::uint32_t>::max()) {
    return value_failure(value, "u32");
  }
  out = static_cast<std::uint32_t>(n.u);
  return std::nullopt;
}

std::optional<Failure> read_string(ValueRef value, std::string& out) {
  if (value.kind() != Kind::String) return type_failure(value, "a string");
  out = json::decode_string(value.text);
  return std::nullopt;
}

std::optional<Failure> read_optional_i64(ValueRef value, std::optional<std::int64_t>& out) {
  if (value.kind() == Kind::Null) {
    // null is a valid value here and clears the field, unlike in the other readers, where it is a
    // type failure.
    out.reset();
    return std::nullopt;
  }
  if (value.kind() != Kind::Number) return type_failure(value, "i64");
  Number n = json::read_number(value.text);
  switch (n.type) {
    case Number::Type::Float: return type_failure(value, "i64");
    case Number::Type::Negative: out = n.i; return std::nullopt;
    case Number::Type::Unsigned:
      // The limit is compared as unsigned before the cast: 9223372036854775807 passes, and one
      // more fails instead of turning negative.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return value_failure(value, "i64");
      out = static_cast<std::int64_t>(n.u);
      return std::nullopt;
  }
  return type_failure(value, "i64");
}

// An index outside the cases sets nothing and reports no failure, so decode must rule out
// kFieldCount before calling.
std::optional<Failure> read_field(std::size_t field, ValueRef value, AppSettings& s) {
  switch (field) {
    case 0: return read_u32(value, s.auto_lock_minutes);
    case 1: return read_bool(value, s.screen_capture_protection);
    case 2: return read_bool(value, s.auto_start);
    case 3: return read_bool(value, s.quick_capture_enabled);
    case 4: return read_bool(value, s.tray_enabled);
    case 5: return read_string(value, s.note_sort_by);
    case 6: return read_string(value, s.note_sort_dir);
    case 7: return read_optional_i64(value, s.last_backup_at);
    case 8: return read_u32(value, s.notes_panel_width);
    case 9: return read_u32(value, s.files_panel_width);
    case 10: return read_bool(value, s.sidebar_collapsed);
    case 11: return read_string(value, s.editor_toolbar_mode);
    case 12: return read_bool(value, s.outline_visible);
  }
  return std::nullopt;
}

// The field a key names, or kFieldCount for a key the record does not have.
std::size_t field_of_key(std::string_view raw_key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (json::string_equals(raw_key, kFieldNames[i])) return i;
  }
  if (json::string_equals(raw_key, kQuickCaptureAlias)) return kQuickCaptureField;
  // One past the last valid index, so it can never be confused with a real field.
  return kFieldCount;
}

// Starts from a default record and overwrites it field by field, which is how missing keys and
// trailing elements get their defaults. On an error the partly filled record is dropped and
// `failure` holds the message and offset.
Result<AppSettings> decode(ValueRef value, Failure& failure) {
  AppSettings settings;
  auto fail = [&](Failure f) -> Result<AppSettings> {
    failure = std::move(f);
    return make_error(failure.message);
  };
  if (value.kind() == Kind::Object) {
    std::array<bool, kFieldCount> seen{};
    json::MemberCursor members(value);
    std::string_view raw_key;
    std::size_t key_offset = 0;
    ValueRef member;
    while (members.next(raw_key, key_offset, member)) {
      const std::size_t field = field_of_key(raw_key);
      // Skipped before the duplicate check, so an unknown key may appear repeatedly.
      if (field == kFieldCount) continue;
      // Tracked by field, not by spelling: "quick_capture_enabled" followed by
      // "global_hotkey_enabled" counts as a duplicate and is reported under the first name.
      if (seen[field]) {
        // Points at the last character of the repeated key: a raw key of 5 bytes at offset 20
        // gives 24.
        return fail({"duplicate field `" + std::string(kFieldNames[field]) + "`", key_offset + raw_key.size() - 1});
      }
      seen[field] = true;
      if (auto f = read_field(field, member, settings)) return fail(std::move(*f));
    }
    return settings;
  }
  if (value.kind() == Kind::Array) {
    json::ElementCursor elements(value);
    ValueRef element;
    std::size_t index = 0;
    while (elements.next(element)) {
      if (index == kFieldCount) {
        // Counts the elements already read, the one in hand and the rest: for 16 elements that is
        // 13 + 1 + 2.
        const std::size_t total = kFieldCount + 1 + elements.count_remaining();
        return fail({"invalid length " + std::to_string(total) + ", expected fewer elements in array", element.offset});
      }
      if (auto f = read_field(index, element, settings)) return fail(std::move(*f));
      ++index;
    }
    return settings;
  }
  return fail(type_failure(value, "struct AppSettings"));
}

}  // namespace

// Each key must match its entry in kFieldNames; one that did not would be skipped as unknown when
// read back, and the field would silently return to its default.
std::string serialize_app_settings(const AppSettings& s) {
  json::Writer out;
  out.begin_object();
  out.member("auto_lock_minutes", s.auto_lock_minutes);
  out.member("screen_capture_protection", s.screen_capture_protection);
  out.member("auto_start", s.auto_start);
  out.member("quick_capture_enabled", s.quick_capture_enabled);
  out.member("tray_enabled", s.tray_enabled);
  out.member("note_sort_by", s.note_sort_by);
  out.member("note_sort_dir", s.note_sort_dir);
  out.member("last_backup_at", s.last_backup_at);
  out.member("notes_panel_width", s.notes_panel_width);
  out.member("files_panel_width", s.files_panel_width);
  out.member("sidebar_collapsed", s.sidebar_collapsed);
  out.member("editor_toolbar_mode", s.editor_toolbar_mode);
  out.member("outline_visible", s.outline_visible);
  out.end_object();
  // Texts that were read from JSON are valid UTF-8; the writer's replacement is only a guard for
  // records built in code.
  return out.take();
}

Result<AppSettings> decode_app_settings(ValueRef value) {
  Failure failure;
  return decode(value, failure);
}

Result<AppSettings> parse_app_settings(std::string_view text) {
  // Must precede decode, which expects a value from a validated document; syntax errors return
  // from here.
  GRIX_TRY_STATUS(json::validate(text));
  Failure failure;
  auto settings = decode(json::root(text), failure);
  // The offset counts from the start of `text`, so the same text is needed to turn it into a line
  // and column.
  if (!settings.ok()) return make_error(failure.message + json::position_suffix(text, failure.offset));
  return settings;
}

}  // namespace grix::settings
