/*
 * Pins the table of IPC commands to a literal text copy and to facts about the table as a whole.
 * Each row of command_table() becomes one line of the golden notation through render, and each row
 * of its JSON form does so through render_json_row, so both forms are held against the same lines
 * from golden_rows. A change to a command therefore has to be made in the golden text as well. The
 * other tests cover lookup through find_command and the short lists of commands that differ from
 * the rest. No changing state is shared between the tests.
 */
#include "ipc/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace grix::ipc {
namespace {

// The page and the backend agree on these 68 rows byte for byte: name, payload keys with their
// kinds in reading order, what the body receives, the result form and whether it can fail.
constexpr std::string_view kGolden = R"(
create_vault | password (text) | state | nothing | yes
unlock_vault | password (text) | state, app | nothing | yes
lock_vault | - | state | nothing | no
is_unlocked | - | state | boolean | no
rate_limit_status | - | state | record RateLimitStatus | yes
change_password | currentPassword (text), newPassword (text) | state | text list | yes
create_note | title (text), body (text), folderId (optional text), tags (optional text list) | state | text | yes
get_note | id (text) | state | record Note | yes
update_note | id (text), title (text), body (text), folderId (optional text) | state | nothing | yes
update_note_title | id (text), title (text) | state | nothing | yes
delete_note | id (text) | state | nothing | yes
list_notes | - | state | list of records NoteSummary | yes
move_note_to_folder | id (text), folderId (optional text) | state | nothing | yes
set_note_pinned | id (text), pinned (boolean) | state | nothing | yes
write_export_file | path (text), contents (text) | - | nothing | yes
list_folders | - | state | list of records Folder | yes
create_folder | name (text), parentId (optional text) | state | text | yes
delete_folder | id (text) | state | nothing | yes
move_folder | id (text), parentId (optional text) | state | nothing | yes
reorder_folder | id (text), direction (text) | state | nothing | yes
move_folder_to | id (text), parentId (optional text), index (integer) | state | nothing | yes
set_note_tags | id (text), tags (text list) | state | nothing | yes
get_note_tags | id (text) | state | text list | yes
list_all_tags | - | state | text list | yes
build_search_index | - | state | list of records SearchEntry | yes
save_search_index | data (text) | state | nothing | yes
load_search_index | - | state | optional text | yes
attach_file | filePath (text), name (text), mimeType (text), folderId (optional text) | state | record Attachment | yes
attach_file_bytes | name (text), mimeType (text), data (byte array), folderId (optional text) | state | record Attachment | yes
bulk_attach_files | filePaths (text list), folderId (optional text) | state | list of records Attachment | yes
list_all_attachments | - | state | list of records Attachment | yes
get_attachment | fileId (text) | state | raw bytes | yes
delete_attachment | fileId (text) | state | nothing | yes
export_attachment | fileId (text), destPath (text) | state | nothing | yes
update_attachment | fileId (text), name (optional text), mimeType (optional text) | state | nothing | yes
get_storage_stats | - | state | record StorageStats | yes
move_attachment_to_folder | fileId (text), folderId (optional text) | state | nothing | yes
list_file_folders | - | state | list of records Folder | yes
create_file_folder | name (text), parentId (optional text) | state | text | yes
delete_file_folder | id (text) | state | nothing | yes
move_file_folder | id (text), parentId (optional text) | state | nothing | yes
reorder_file_folder | id (text), direction (text) | state | nothing | yes
move_file_folder_to | id (text), parentId (optional text), index (integer) | state | nothing | yes
set_attachment_tags | fileId (text), tags (text list) | state | nothing | yes
get_attachment_tags | fileId (text) | state | text list | yes
list_all_file_tags | - | state | text list | yes
capture_revision | noteId (text) | state | nothing | yes
list_revisions | noteId (text) | state | list of records RevisionInfo | yes
get_revision | revisionId (integer) | state | text | yes
restore_revision | revisionId (integer) | state | nothing | yes
delete_revision | revisionId (integer) | state | nothing | yes
prune_revisions | noteId (text) | state | nothing | yes
load_settings | - | state | record AppSettings | yes
save_settings | settings (record AppSettings) | state, app | nothing | yes
record_activity | - | state | nothing | no
export_vault | destPath (text) | state | nothing | yes
import_vault | zipPath (text) | state, app | nothing | yes
delete_vault | password (text) | state, app | nothing | yes
generate_recovery_key | - | state | text list | yes
has_recovery_key | - | state | boolean | no
recover_vault_with_key | words (text) | state, app | nothing | yes
list_templates | - | state | list of records TemplateSummary | yes
get_template | id (text) | state | record NoteTemplate | yes
create_template | name (text), description (text), body (text) | state | text | yes
update_template | id (text), name (text), description (text), body (text) | state | nothing | yes
delete_template | id (text) | state | nothing | yes
vault_exists | - | - | boolean | no
is_auto_start_enabled | - | - | boolean | no
)";

// The separators and words must match kGolden to the byte, since rows are compared as whole
// strings. A spec with one key settings of kind record and record name AppSettings gives
// "save_settings | settings (record AppSettings) | state, app | nothing | yes"; a spec without
// keys gets "-" in the second column.
std::string render(const CommandSpec& spec) {
  std::ostringstream out;
  out << spec.name << " | ";
  if (spec.args.empty()) out << "-";
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    if (i > 0) out << ", ";
    out << spec.args[i].key << " (" << arg_kind_name(spec.args[i].kind);
    // The blank is written only together with a record name, so a plain kind closes as "(text)"
    // with no stray space.
    if (!spec.args[i].record.empty()) out << " " << spec.args[i].record;
    out << ")";
  }
  out << " | "
      << (spec.receives == Receives::StateAndApp ? "state, app" : spec.receives == Receives::State ? "state" : "-")
      << " | " << result_form_name(spec.result);
  if (!spec.record.empty()) out << " " << spec.record;
  out << " | " << (spec.can_fail ? "yes" : "no");
  return out.str();
}

// The raw string opens with a line break right after its parenthesis, so the first line read is
// empty. Skipping empty lines keeps it from counting as a row.
std::vector<std::string> golden_rows() {
  std::vector<std::string> rows;
  std::istringstream lines{std::string(kGolden)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) rows.push_back(line);
  }
  return rows;
}

// A row of the JSON form in the golden table's own notation.
std::string render_json_row(const nlohmann::json& row) {
  // A null record means the kind or result form stands alone; otherwise the name follows after one
  // space, as in "list of records Folder". Because at() throws on an absent key, a row that drops
  // "record" altogether fails the test instead of passing as null.
  auto with_record = [](const nlohmann::json& of, const std::string& text) {
    return of.at("record").is_null() ? text : text + " " + of.at("record").get<std::string>();
  };
  std::ostringstream out;
  out << row.at("name").get<std::string>() << " | ";
  if (row.at("args").empty()) out << "-";
  for (std::size_t i = 0; i < row.at("args").size(); ++i) {
    const nlohmann::json& arg = row.at("args")[i];
    if (i > 0) out << ", ";
    out << arg.at("key").get<std::string>() << " (" << with_record(arg, arg.at("kind").get<std::string>()) << ")";
  }
  const std::string receives = row.at("receives").get<std::string>();
  // The JSON form spells the receivers out ("state and app", "nothing") where the golden text has
  // "state, app" and "-". A word outside the three known ones becomes "?", which no golden row
  // contains, so it shows up as a mismatch.
  out << " | " << (receives == "state and app" ? "state, app" : receives == "state" ? "state" : receives == "nothing" ? "-" : "?")
      << " | " << with_record(row, row.at("result").get<std::string>()) << " | "
      << (row.at("can_fail").get<bool>() ? "yes" : "no");
  return out.str();
}

TEST(CommandTable, MatchesTheGoldenTableRowForRow) {
  const std::vector<std::string> expected = golden_rows();
  // Stops here if the golden text itself has gained or lost a row, before the table is compared
  // with it.
  ASSERT_EQ(expected.size(), 68u);
  std::vector<std::string> actual;
  for (const CommandSpec& spec : command_table()) actual.push_back(render(spec));
  // Comparing the whole vectors makes the order of the rows part of the agreement, not just their
  // content.
  EXPECT_EQ(actual, expected);
}

TEST(CommandTable, JsonFormHoldsTheGoldenTable) {
  const nlohmann::json table = nlohmann::json::parse(command_table_json());
  ASSERT_TRUE(table.is_array());
  std::vector<std::string> actual;
  for (const nlohmann::json& row : table) actual.push_back(render_json_row(row));
  EXPECT_EQ(actual, golden_rows());
  // The row comparison goes through the golden notation and can't see the JSON key names in full,
  // so one row is pinned as text. nlohmann::json keeps object keys sorted, which is why "args"
  // comes first and "result" last here, whatever order command_table_json() wrote them in.
  EXPECT_EQ(table[0].dump(), R"({"args":[{"key":"password","kind":"text","record":null}],"can_fail":true,"name":"create_vault","receives":"state","record":null,"result":"nothing"})");
}

TEST(CommandTable, NamesAreUniqueAndFoundOnlyByTheirExactBytes) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The bounds are the real extremes: get_note has 8 bytes and move_attachment_to_folder has 25.
    // The dispatcher tests use names of 7 and 26 letters to probe just outside them.
    EXPECT_GE(spec.name.size(), 8u);
    EXPECT_LE(spec.name.size(), 25u);
    // Compares addresses, so the lookup must return the table's own row and not a copy. The loop
    // variable has to stay a reference for this to hold.
    EXPECT_EQ(find_command(spec.name), &spec);
  }
  // Near misses differ by case, a blank at either end, one letter less or more, or a trailing
  // byte. The last one needs its explicit length of 9: built from the literal alone, the view
  // would stop at the zero byte and be plain "get_note", which is found.
  for (std::string_view near_miss : std::initializer_list<std::string_view>{"Get_note", "get_note ", " get_note", "GET_NOTE", "get_not", "get_notes", "",
                                     "move_attachment_to_folder_", std::string_view("get_note\0", 9)}) {
    EXPECT_EQ(find_command(near_miss), nullptr) << near_miss;
  }
}

TEST(CommandTable, WholeTableFactsHold) {
  // The views point at the names held by the table's rows, so nothing is copied while the rows are
  // sorted into these lists; one command can land in several of them.
  std::vector<std::string_view> no_keys, never_fail, without_state, with_app, raw;
  for (const CommandSpec& spec : command_table()) {
    if (spec.args.empty()) no_keys.push_back(spec.name);
    if (!spec.can_fail) never_fail.push_back(spec.name);
    if (spec.receives == Receives::Nothing) without_state.push_back(spec.name);
    if (spec.receives == Receives::StateAndApp) with_app.push_back(spec.name);
    if (spec.result == ResultForm::RawBytes) raw.push_back(spec.name);
  }
  EXPECT_EQ(no_keys.size(), 19u);
  // Compared as sets, so moving a row within the table doesn't disturb these checks; only a
  // command that enters or leaves the group does.
  EXPECT_EQ(std::set<std::string_view>(never_fail.begin(), never_fail.end()),
            (std::set<std::string_view>{"lock_vault", "is_unlocked", "record_activity", "has_recovery_key",
                                        "vault_exists", "is_auto_start_enabled"}));
  EXPECT_EQ(std::set<std::string_view>(without_state.begin(), without_state.end()),
            (std::set<std::string_view>{"write_export_file", "vault_exists", "is_auto_start_enabled"}));
  EXPECT_EQ(std::set<std::string_view>(with_app.begin(), with_app.end()),
            (std::set<std::string_view>{"unlock_vault", "save_settings", "import_vault", "delete_vault",
                                        "recover_vault_with_key"}));
  // This list stays a vector: exactly one entry may answer with raw bytes.
  EXPECT_EQ(raw, (std::vector<std::string_view>{"get_attachment"}));
}

}  // namespace
}  // namespace grix::ipc
