// Every record the commands answer with, written by the JSON writer, byte for byte against the form
// the page has always received: the records as nlohmann trees, dumped compactly with ill-formed
// UTF-8 replaced. The tree forms below are the reference and live only here.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "notes/search_index.h"
#include "files/attachments.h"
#include "files/storage_stats.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "notes/templates.h"
#include "util/json_writer.h"
#include "vault/limiter.h"
#include "vault/organization.h"
#include "settings/settings_record.h"

namespace grix {

using nlohmann::ordered_json;

namespace {
// An absent value becomes JSON null, so the key stays in the object instead of being left out. An
// engaged empty string stays "" and does not turn into null. Both arms are wrapped in ordered_json
// because the conditional operator needs one common type.
ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
}  // namespace

namespace notes {

// nlohmann finds these overloads by argument-dependent lookup, so each must stand in the namespace
// of its record. ordered_json keeps keys in insertion order, which makes the order of the
// assignments the order of the keys in the expected bytes; swapping two lines here changes the
// reference.
void to_json(ordered_json& out, const NoteSummary& note) {
  out = ordered_json::object();
  out["id"] = note.id;
  out["title"] = note.title;
  out["folder_id"] = optional_text(note.folder_id);
  out["created_at"] = note.created_at;
  out["updated_at"] = note.updated_at;
  out["tags"] = note.tags;
  out["pinned"] = note.pinned;
}

void to_json(ordered_json& out, const Note& note) {
  out = ordered_json::object();
  out["id"] = note.id;
  out["title"] = note.title;
  // Stored as a string, so a body that is itself JSON comes out escaped inside quotes rather than
  // as a nested object.
  out["body"] = note.body;
  out["folder_id"] = optional_text(note.folder_id);
  out["created_at"] = note.created_at;
  out["updated_at"] = note.updated_at;
  out["tags"] = note.tags;
  out["pinned"] = note.pinned;
}

void to_json(ordered_json& out, const TemplateSummary& summary) {
  out = ordered_json::object();
  out["id"] = summary.id;
  out["name"] = summary.name;
  out["description"] = summary.description;
  out["sort_order"] = summary.sort_order;
  out["created_at"] = summary.created_at;
  out["updated_at"] = summary.updated_at;
}

void to_json(ordered_json& out, const NoteTemplate& note_template) {
  out = ordered_json::object();
  out["id"] = note_template.id;
  out["name"] = note_template.name;
  out["description"] = note_template.description;
  out["body"] = note_template.body;
  out["sort_order"] = note_template.sort_order;
  out["created_at"] = note_template.created_at;
  out["updated_at"] = note_template.updated_at;
}

void to_json(ordered_json& out, const RevisionInfo& revision) {
  out = ordered_json::object();
  out["id"] = revision.id;
  out["note_id"] = revision.note_id;
  out["created_at"] = revision.created_at;
  out["size"] = revision.size;
}

}  // namespace notes

namespace files {

void to_json(ordered_json& out, const Attachment& attachment) {
  out = ordered_json::object();
  out["id"] = attachment.id;
  out["name"] = attachment.name;
  out["mime_type"] = attachment.mime_type;
  out["size_plaintext"] = attachment.size_plaintext;
  out["created_at"] = attachment.created_at;
  out["folder_id"] = optional_text(attachment.folder_id);
  out["tags"] = attachment.tags;
}

// Declared ahead of the StorageStats overload, which needs it to turn its five category members
// into nested objects of the form {"bytes":1,"count":2}.
void to_json(ordered_json& out, const CategoryStats& stats) {
  out = ordered_json::object();
  out["bytes"] = stats.bytes;
  out["count"] = stats.count;
}

void to_json(ordered_json& out, const StorageStats& stats) {
  out = ordered_json::object();
  out["total_bytes"] = stats.total_bytes;
  out["notes_bytes"] = stats.notes_bytes;
  out["attachments_bytes"] = stats.attachments_bytes;
  out["db_bytes"] = stats.db_bytes;
  out["notes_count"] = stats.notes_count;
  out["attachments_count"] = stats.attachments_count;
  out["images"] = stats.images;
  out["videos"] = stats.videos;
  out["audio"] = stats.audio;
  out["documents"] = stats.documents;
  out["other_files"] = stats.other_files;
}

}  // namespace files

namespace notes {

void to_json(ordered_json& out, const SearchEntry& entry) {
  out = ordered_json::object();
  out["id"] = entry.id;
  out["title"] = entry.title;
  out["body_text"] = entry.body_text;
  out["tags"] = entry.tags;
}

}  // namespace notes

namespace vault {

void to_json(ordered_json& out, const Folder& folder) {
  out = ordered_json::object();
  out["id"] = folder.id;
  out["parent_id"] = optional_text(folder.parent_id);
  out["name"] = folder.name;
  out["sort_order"] = folder.sort_order;
}

void to_json(ordered_json& out, const RateLimitStatus& status) {
  out = ordered_json::object();
  out["fail_count"] = status.fail_count;
  out["locked"] = status.locked;
  out["remaining_seconds"] = status.remaining_seconds;
}

}  // namespace vault

namespace settings {

void to_json(ordered_json& out, const AppSettings& s) {
  out = ordered_json::object();
  out["auto_lock_minutes"] = s.auto_lock_minutes;
  out["screen_capture_protection"] = s.screen_capture_protection;
  out["auto_start"] = s.auto_start;
  out["quick_capture_enabled"] = s.quick_capture_enabled;
  out["tray_enabled"] = s.tray_enabled;
  out["note_sort_by"] = s.note_sort_by;
  out["note_sort_dir"] = s.note_sort_dir;
  // An optional number, which optional_text cannot take, so the choice between value and null is
  // made in place.
  out["last_backup_at"] = s.last_backup_at ? ordered_json(*s.last_backup_at) : ordered_json(nullptr);
  out["notes_panel_width"] = s.notes_panel_width;
  out["files_panel_width"] = s.files_panel_width;
  out["sidebar_collapsed"] = s.sidebar_collapsed;
  out["editor_toolbar_mode"] = s.editor_toolbar_mode;
  out["outline_visible"] = s.outline_visible;
}

}  // namespace settings

namespace {

using namespace files;
using namespace notes;
using settings::AppSettings;
using settings::serialize_app_settings;

std::string reference(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Texts of every escape class: what a title, name, tag or body may hold, damaged ones included.
const std::vector<std::string>& texts() {
  // Seven texts, so callers see indices 0 to 6. The sixth needs its explicit length of 8, since
  // building from a plain literal would stop at the NUL byte. The last one strings together a lone
  // continuation byte, an overlong NUL, a surrogate half, a code point above U+10FFFF and a
  // three-byte sequence cut off after two.
  static const std::vector<std::string> values = {
      "", "plain", "quote \" and back\\slash", "tab\tnew\nline\r\x01\x1f\x7f", "Grüße € 😀 /slash/",
      std::string("nul\0byte", 8), "bad \x80 \xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 cut \xE2\x82",
  };
  return values;
}

// Both ends have more digits than a double holds exactly, so numbers near them that took a detour
// through floating point would show up as a difference.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Each record kind, filled from each text (and numbers at both ends), alone and as a list.
template <class Record, class Make>
void expect_same_bytes(const char* kind, Make make) {
  // Record cannot be deduced from the arguments, so each call names it. make receives a text and
  // its index; the index lets it vary flags, optionals and list lengths. The records are collected
  // so that the list check covers the commas and brackets around the same objects.
  std::vector<Record> all;
  for (std::size_t i = 0; i < texts().size(); ++i) {
    const std::string& text = texts()[i];
    const Record record = make(text, i);
    EXPECT_EQ(json::to_text(record), reference(ordered_json(record))) << kind << " with text #" << i;
    all.push_back(record);
  }
  EXPECT_EQ(json::to_text(all), reference(ordered_json(all))) << kind << " list";
  EXPECT_EQ(json::to_text(std::vector<Record>()), "[]") << kind;
  // A filled optional must read as the bare record, without a wrapper. front() relies on texts()
  // not being empty.
  EXPECT_EQ(json::to_text(std::optional<Record>(all.front())), reference(ordered_json(all.front()))) << kind;
  EXPECT_EQ(json::to_text(std::optional<Record>()), "null") << kind;
}

// Even indices give a value and odd ones none. Index 0 gives an engaged empty string, which must
// come out as "" and not as null; a caller that passes i + 1 swaps the two halves.
std::optional<std::string> maybe(const std::string& text, std::size_t i) {
  return i % 2 == 0 ? std::optional<std::string>(text) : std::nullopt;
}

// Makes i % 3 tags: none for 0, "plain0" for 1, two for 2. The damaged text has index 6 and so
// gets no tags, except where a caller passes i + 1, as 7 % 3 is 1.
std::vector<std::string> some_tags(const std::string& text, std::size_t i) {
  std::vector<std::string> tags;
  for (std::size_t t = 0; t < i % 3; ++t) tags.push_back(text + std::to_string(t));
  return tags;
}

TEST(RecordJson, EveryRecordKindMatchesTheReferenceByteForByte) {
  expect_same_bytes<NoteSummary>("NoteSummary", [](const std::string& t, std::size_t i) {
    return NoteSummary{t, t + "title", maybe(t, i), kMin, kMax, some_tags(t, i), i % 2 == 1};
  });
  expect_same_bytes<Note>("Note", [](const std::string& t, std::size_t i) {
    // The text is pasted into the body unescaped, so for some texts the body is not valid JSON
    // itself. That is no obstacle, as the reference treats it as a plain string. maybe gets i + 1,
    // so folder_id is null where NoteSummary has one.
    return Note{t, t, "{\"type\":\"doc\",\"text\":\"" + t + "\"}", maybe(t, i + 1), 0, -1, some_tags(t, i), i % 2 == 0};
  });
  expect_same_bytes<TemplateSummary>("TemplateSummary", [](const std::string& t, std::size_t i) {
    return TemplateSummary{t, t, t + t, static_cast<std::int64_t>(i), kMax, kMin};
  });
  expect_same_bytes<NoteTemplate>("NoteTemplate", [](const std::string& t, std::size_t i) {
    return NoteTemplate{t, "name " + t, "", t, -static_cast<std::int64_t>(i), 1700000000, 1700000001};
  });
  expect_same_bytes<RevisionInfo>("RevisionInfo", [](const std::string& t, std::size_t i) {
    return RevisionInfo{static_cast<std::int64_t>(i) * 1000003, t, kMin, kMax};
  });
  expect_same_bytes<Attachment>("Attachment", [](const std::string& t, std::size_t i) {
    return Attachment{t, t + ".pdf", i % 2 ? "" : "application/pdf", kMax, 0, maybe(t, i), some_tags(t, i)};
  });
  expect_same_bytes<CategoryStats>("CategoryStats", [](const std::string&, std::size_t i) {
    return CategoryStats{kMax - static_cast<std::int64_t>(i), static_cast<std::int64_t>(i)};
  });
  expect_same_bytes<StorageStats>("StorageStats", [](const std::string&, std::size_t i) {
    const auto n = static_cast<std::int64_t>(i);
    return StorageStats{kMax, n, -n, 0, kMin, 7, {1, 2}, {3, 4}, {0, 0}, {kMax, kMin}, {n, n}};
  });
  expect_same_bytes<SearchEntry>("SearchEntry", [](const std::string& t, std::size_t i) {
    return SearchEntry{t, "[encrypted]" + t, t + "\n" + t, some_tags(t, i + 1)};
  });
  expect_same_bytes<vault::Folder>("Folder", [](const std::string& t, std::size_t i) {
    return vault::Folder{t, maybe(t, i), t, static_cast<std::int64_t>(i) - 3};
  });
  expect_same_bytes<vault::RateLimitStatus>("RateLimitStatus", [](const std::string&, std::size_t i) {
    return vault::RateLimitStatus{static_cast<std::int64_t>(i) * 9, i % 2 == 0, kMax - static_cast<std::int64_t>(i)};
  });
}

TEST(RecordJson, SettingsRecordMatchesTheReference) {
  for (std::size_t i = 0; i < texts().size(); ++i) {
    AppSettings settings;
    // Alternates 4294967295 and 0, the ends of the unsigned 32-bit range; a signed 32-bit writer
    // would turn the first into -1.
    settings.auto_lock_minutes = i % 2 ? 0 : std::numeric_limits<std::uint32_t>::max();
    settings.screen_capture_protection = i % 2 == 0;
    settings.note_sort_by = texts()[i];
    settings.note_sort_dir = texts()[texts().size() - 1 - i];
    // Null for i = 0, 3 and 6. The other values sit just above the lowest 64-bit number: i = 1
    // gives -9223372036854775807.
    settings.last_backup_at = i % 3 ? std::optional<std::int64_t>(kMin + static_cast<std::int64_t>(i)) : std::nullopt;
    settings.notes_panel_width = static_cast<std::uint32_t>(i);
    settings.editor_toolbar_mode = texts()[i] + "mode";
    EXPECT_EQ(serialize_app_settings(settings), reference(ordered_json(settings))) << "text #" << i;
  }
  // The comparisons above build both sides from one record and cannot notice a changed default.
  // This literal pins the default values as well as the key order.
  EXPECT_EQ(serialize_app_settings(AppSettings{}),
            R"({"auto_lock_minutes":10,"screen_capture_protection":false,"auto_start":false,)"
            R"("quick_capture_enabled":true,"tray_enabled":true,"note_sort_by":"updated","note_sort_dir":"desc",)"
            R"("last_backup_at":null,"notes_panel_width":340,"files_panel_width":240,"sidebar_collapsed":false,)"
            R"("editor_toolbar_mode":"contextual","outline_visible":true})");
}

TEST(RecordJson, TextListsAndTextsMatchTheReference) {
  EXPECT_EQ(json::to_text(texts()), reference(ordered_json(texts())));
  for (const std::string& text : texts()) {
    EXPECT_EQ(json::to_text(text), reference(ordered_json(text)));
    // A filled optional is compared with the reference of the bare text, so no wrapper may appear
    // around it.
    EXPECT_EQ(json::to_text(std::optional<std::string>(text)), reference(ordered_json(text)));
  }
}

}  // namespace
}  // namespace grix
