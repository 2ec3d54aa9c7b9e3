/*
 * Holds the fixed table of commands that can be called over IPC and answers two questions about
 * it: which row belongs to a name, and what the whole table looks like as JSON. A row ties a name
 * to its argument list, what the command receives, the form of its result and whether it can fail.
 * A row found by find_command is what read_arguments needs to check a payload, and the resulting
 * Arguments keeps a pointer to it. The JSON text is built from the same rows, so a change to a row
 * alters both argument checking and the description. Nothing here changes at run time.
 */
#include "ipc/command_table.h"

#include <algorithm>
#include <array>

#include "util/json_writer.h"

namespace grix::ipc {
namespace {

// The argument lists must stand before kCommands, whose rows name them. A handler takes an
// argument out by the key and kind given here, so a changed key or kind needs the same change in
// the handler: turning this Text into OptionalText would make take_text stop the program through
// fatal.
constexpr ArgSpec create_vault_args[] = {{"password", ArgKind::Text}};
constexpr ArgSpec unlock_vault_args[] = {{"password", ArgKind::Text}};
// Keys are matched with exact case: a payload that spells the first key currentpassword is refused
// as missing currentPassword.
constexpr ArgSpec change_password_args[] = {{"currentPassword", ArgKind::Text}, {"newPassword", ArgKind::Text}};
// Order matters for the error text, because reading stops at the first failure: a payload without
// title and body is refused for title alone. folderId and tags may be left out or null, and the
// handler gets the same empty optional for both.
constexpr ArgSpec create_note_args[] = {{"title", ArgKind::Text}, {"body", ArgKind::Text}, {"folderId", ArgKind::OptionalText}, {"tags", ArgKind::OptionalTextList}};
constexpr ArgSpec get_note_args[] = {{"id", ArgKind::Text}};
constexpr ArgSpec update_note_args[] = {{"id", ArgKind::Text}, {"title", ArgKind::Text}, {"body", ArgKind::Text}, {"folderId", ArgKind::OptionalText}};
constexpr ArgSpec update_note_title_args[] = {{"id", ArgKind::Text}, {"title", ArgKind::Text}};
constexpr ArgSpec delete_note_args[] = {{"id", ArgKind::Text}};
constexpr ArgSpec move_note_to_folder_args[] = {{"id", ArgKind::Text}, {"folderId", ArgKind::OptionalText}};
constexpr ArgSpec set_note_pinned_args[] = {{"id", ArgKind::Text}, {"pinned", ArgKind::Boolean}};
constexpr ArgSpec write_export_file_args[] = {{"path", ArgKind::Text}, {"contents", ArgKind::Text}};
constexpr ArgSpec create_folder_args[] = {{"name", ArgKind::Text}, {"parentId", ArgKind::OptionalText}};
constexpr ArgSpec delete_folder_args[] = {{"id", ArgKind::Text}};
constexpr ArgSpec move_folder_args[] = {{"id", ArgKind::Text}, {"parentId", ArgKind::OptionalText}};
constexpr ArgSpec reorder_folder_args[] = {{"id", ArgKind::Text}, {"direction", ArgKind::Text}};
// The reader checks index for the signed 64-bit range only, so -1 and a number beyond the last
// position both reach the handler.
constexpr ArgSpec move_folder_to_args[] = {{"id", ArgKind::Text}, {"parentId", ArgKind::OptionalText}, {"index", ArgKind::Integer}};
// Unlike the optional tags of create_note, this list has to be given: an empty array is accepted
// and arrives as an empty list, while null or a missing key is refused.
constexpr ArgSpec set_note_tags_args[] = {{"id", ArgKind::Text}, {"tags", ArgKind::TextList}};
constexpr ArgSpec get_note_tags_args[] = {{"id", ArgKind::Text}};
// This data is Text, not the byte array that attach_file_bytes takes under the same key, so an
// envelope field is refused here.
constexpr ArgSpec save_search_index_args[] = {{"data", ArgKind::Text}};
constexpr ArgSpec attach_file_args[] = {{"filePath", ArgKind::Text}, {"name", ArgKind::Text}, {"mimeType", ArgKind::Text}, {"folderId", ArgKind::OptionalText}};
// The one row with a byte array. Its data may come as a JSON array of 0..255 or as an envelope
// field; in the second case read_arguments first reads the other arguments, folderId after it
// included, and then moves the whole body into this value without copying the file.
constexpr ArgSpec attach_file_bytes_args[] = {{"name", ArgKind::Text}, {"mimeType", ArgKind::Text}, {"data", ArgKind::ByteArray}, {"folderId", ArgKind::OptionalText}};
constexpr ArgSpec bulk_attach_files_args[] = {{"filePaths", ArgKind::TextList}, {"folderId", ArgKind::OptionalText}};
constexpr ArgSpec get_attachment_args[] = {{"fileId", ArgKind::Text}};
constexpr ArgSpec delete_attachment_args[] = {{"fileId", ArgKind::Text}};
constexpr ArgSpec export_attachment_args[] = {{"fileId", ArgKind::Text}, {"destPath", ArgKind::Text}};
// Only fileId is required, so a call that gives neither name nor mimeType still passes the reader.
constexpr ArgSpec update_attachment_args[] = {{"fileId", ArgKind::Text}, {"name", ArgKind::OptionalText}, {"mimeType", ArgKind::OptionalText}};
constexpr ArgSpec move_attachment_to_folder_args[] = {{"fileId", ArgKind::Text}, {"folderId", ArgKind::OptionalText}};
constexpr ArgSpec create_file_folder_args[] = {{"name", ArgKind::Text}, {"parentId", ArgKind::OptionalText}};
constexpr ArgSpec delete_file_folder_args[] = {{"id", ArgKind::Text}};
constexpr ArgSpec move_file_folder_args[] = {{"id", ArgKind::Text}, {"parentId", ArgKind::OptionalText}};
constexpr ArgSpec reorder_file_folder_args[] = {{"id", ArgKind::Text}, {"direction", ArgKind::Text}};
constexpr ArgSpec move_file_folder_to_args[] = {{"id", ArgKind::Text}, {"parentId", ArgKind::OptionalText}, {"index", ArgKind::Integer}};
constexpr ArgSpec set_attachment_tags_args[] = {{"fileId", ArgKind::Text}, {"tags", ArgKind::TextList}};
constexpr ArgSpec get_attachment_tags_args[] = {{"fileId", ArgKind::Text}};
constexpr ArgSpec capture_revision_args[] = {{"noteId", ArgKind::Text}};
constexpr ArgSpec list_revisions_args[] = {{"noteId", ArgKind::Text}};
// A whole number is needed: 5 is accepted, while 5.0 and the string "5" are refused.
constexpr ArgSpec get_revision_args[] = {{"revisionId", ArgKind::Integer}};
constexpr ArgSpec restore_revision_args[] = {{"revisionId", ArgKind::Integer}};
constexpr ArgSpec delete_revision_args[] = {{"revisionId", ArgKind::Integer}};
constexpr ArgSpec prune_revisions_args[] = {{"noteId", ArgKind::Text}};
// The only record argument. The reader demands that the key is present and hands on the value's
// JSON text, even null; its contents are left to the binding. The record name appears in the
// refusal of raw bytes, as "expected struct AppSettings".
constexpr ArgSpec save_settings_args[] = {{"settings", ArgKind::Record, "AppSettings"}};
constexpr ArgSpec export_vault_args[] = {{"destPath", ArgKind::Text}};
constexpr ArgSpec import_vault_args[] = {{"zipPath", ArgKind::Text}};
constexpr ArgSpec delete_vault_args[] = {{"password", ArgKind::Text}};
constexpr ArgSpec recover_vault_with_key_args[] = {{"words", ArgKind::Text}};
constexpr ArgSpec get_template_args[] = {{"id", ArgKind::Text}};
constexpr ArgSpec create_template_args[] = {{"name", ArgKind::Text}, {"description", ArgKind::Text}, {"body", ArgKind::Text}};
constexpr ArgSpec update_template_args[] = {{"id", ArgKind::Text}, {"name", ArgKind::Text}, {"description", ArgKind::Text}, {"body", ArgKind::Text}};
constexpr ArgSpec delete_template_args[] = {{"id", ArgKind::Text}};

// Columns: name, arguments, what the command receives, result form, record name, can_fail. The
// record name is filled in exactly for the rows whose result is Record or RecordList. Empty braces
// for the arguments make read_arguments accept whatever payload comes, without looking at it.
// Names must stay unique, since the lookup stops at the first match and a second row of that name
// would never be found.
constexpr CommandSpec kCommands[] = {
    {"create_vault", create_vault_args, Receives::State, ResultForm::Nothing, "", true},
    {"unlock_vault", unlock_vault_args, Receives::StateAndApp, ResultForm::Nothing, "", true},
    {"lock_vault", {}, Receives::State, ResultForm::Nothing, "", false},
    {"is_unlocked", {}, Receives::State, ResultForm::Boolean, "", false},
    {"rate_limit_status", {}, Receives::State, ResultForm::Record, "RateLimitStatus", true},
    {"change_password", change_password_args, Receives::State, ResultForm::TextList, "", true},
    {"create_note", create_note_args, Receives::State, ResultForm::Text, "", true},
    {"get_note", get_note_args, Receives::State, ResultForm::Record, "Note", true},
    {"update_note", update_note_args, Receives::State, ResultForm::Nothing, "", true},
    {"update_note_title", update_note_title_args, Receives::State, ResultForm::Nothing, "", true},
    {"delete_note", delete_note_args, Receives::State, ResultForm::Nothing, "", true},
    {"list_notes", {}, Receives::State, ResultForm::RecordList, "NoteSummary", true},
    {"move_note_to_folder", move_note_to_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"set_note_pinned", set_note_pinned_args, Receives::State, ResultForm::Nothing, "", true},
    {"write_export_file", write_export_file_args, Receives::Nothing, ResultForm::Nothing, "", true},
    {"list_folders", {}, Receives::State, ResultForm::RecordList, "Folder", true},
    {"create_folder", create_folder_args, Receives::State, ResultForm::Text, "", true},
    {"delete_folder", delete_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"move_folder", move_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"reorder_folder", reorder_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"move_folder_to", move_folder_to_args, Receives::State, ResultForm::Nothing, "", true},
    {"set_note_tags", set_note_tags_args, Receives::State, ResultForm::Nothing, "", true},
    {"get_note_tags", get_note_tags_args, Receives::State, ResultForm::TextList, "", true},
    {"list_all_tags", {}, Receives::State, ResultForm::TextList, "", true},
    {"build_search_index", {}, Receives::State, ResultForm::RecordList, "SearchEntry", true},
    {"save_search_index", save_search_index_args, Receives::State, ResultForm::Nothing, "", true},
    {"load_search_index", {}, Receives::State, ResultForm::OptionalText, "", true},
    {"attach_file", attach_file_args, Receives::State, ResultForm::Record, "Attachment", true},
    {"attach_file_bytes", attach_file_bytes_args, Receives::State, ResultForm::Record, "Attachment", true},
    {"bulk_attach_files", bulk_attach_files_args, Receives::State, ResultForm::RecordList, "Attachment", true},
    {"list_all_attachments", {}, Receives::State, ResultForm::RecordList, "Attachment", true},
    {"get_attachment", get_attachment_args, Receives::State, ResultForm::RawBytes, "", true},
    {"delete_attachment", delete_attachment_args, Receives::State, ResultForm::Nothing, "", true},
    {"export_attachment", export_attachment_args, Receives::State, ResultForm::Nothing, "", true},
    {"update_attachment", update_attachment_args, Receives::State, ResultForm::Nothing, "", true},
    {"get_storage_stats", {}, Receives::State, ResultForm::Record, "StorageStats", true},
    {"move_attachment_to_folder", move_attachment_to_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"list_file_folders", {}, Receives::State, ResultForm::RecordList, "Folder", true},
    {"create_file_folder", create_file_folder_args, Receives::State, ResultForm::Text, "", true},
    {"delete_file_folder", delete_file_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"move_file_folder", move_file_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"reorder_file_folder", reorder_file_folder_args, Receives::State, ResultForm::Nothing, "", true},
    {"move_file_folder_to", move_file_folder_to_args, Receives::State, ResultForm::Nothing, "", true},
    {"set_attachment_tags", set_attachment_tags_args, Receives::State, ResultForm::Nothing, "", true},
    {"get_attachment_tags", get_attachment_tags_args, Receives::State, ResultForm::TextList, "", true},
    {"list_all_file_tags", {}, Receives::State, ResultForm::TextList, "", true},
    {"capture_revision", capture_revision_args, Receives::State, ResultForm::Nothing, "", true},
    {"list_revisions", list_revisions_args, Receives::State, ResultForm::RecordList, "RevisionInfo", true},
    {"get_revision", get_revision_args, Receives::State, ResultForm::Text, "", true},
    {"restore_revision", restore_revision_args, Receives::State, ResultForm::Nothing, "", true},
    {"delete_revision", delete_revision_args, Receives::State, ResultForm::Nothing, "", true},
    {"prune_revisions", prune_revisions_args, Receives::State, ResultForm::Nothing, "", true},
    {"load_settings", {}, Receives::State, ResultForm::Record, "AppSettings", true},
    {"save_settings", save_settings_args, Receives::StateAndApp, ResultForm::Nothing, "", true},
    {"record_activity", {}, Receives::State, ResultForm::Nothing, "", false},
    {"export_vault", export_vault_args, Receives::State, ResultForm::Nothing, "", true},
    {"import_vault", import_vault_args, Receives::StateAndApp, ResultForm::Nothing, "", true},
    {"delete_vault", delete_vault_args, Receives::StateAndApp, ResultForm::Nothing, "", true},
    {"generate_recovery_key", {}, Receives::State, ResultForm::TextList, "", true},
    {"has_recovery_key", {}, Receives::State, ResultForm::Boolean, "", false},
    {"recover_vault_with_key", recover_vault_with_key_args, Receives::StateAndApp, ResultForm::Nothing, "", true},
    {"list_templates", {}, Receives::State, ResultForm::RecordList, "TemplateSummary", true},
    {"get_template", get_template_args, Receives::State, ResultForm::Record, "NoteTemplate", true},
    {"create_template", create_template_args, Receives::State, ResultForm::Text, "", true},
    {"update_template", update_template_args, Receives::State, ResultForm::Nothing, "", true},
    {"delete_template", delete_template_args, Receives::State, ResultForm::Nothing, "", true},
    {"vault_exists", {}, Receives::Nothing, ResultForm::Boolean, "", false},
    {"is_auto_start_enabled", {}, Receives::Nothing, ResultForm::Boolean, "", false},
};

// Set by the shortest name, get_note. A new command with a shorter name needs a lower bound here,
// or find_command returns null for it although command_table_json still lists it.
constexpr std::size_t kMinNameLength = 8;
// Set by the longest name, move_attachment_to_folder with 25 bytes; a longer name has to raise it
// for the same reason.
constexpr std::size_t kMaxNameLength = 25;

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const CommandSpec> command_table() { return kCommands; }

// Returns the row with exactly this name, compared case-sensitively, or null when there is none;
// the caller has to test for null before using it.
const CommandSpec* find_command(std::string_view name) {
  // Every name is 8 to 25 bytes long: anything else cannot match and is not compared at all.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const CommandSpec& spec) { return spec.name == name; });
  // The pointer leads into the static table, not to a copy, which lets Arguments hold on to the
  // row after the lookup.
  return it == std::end(kCommands) ? nullptr : &*it;
}

// These words go into the table's JSON as the kind of an argument. They are separate from the
// wording of mismatch errors, where a Text is "a string" and an Integer is "i64".
std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::OptionalText: return "optional text";
    case ArgKind::TextList: return "text list";
    case ArgKind::OptionalTextList: return "optional text list";
    case ArgKind::ByteArray: return "byte array";
    case ArgKind::Integer: return "integer";
    case ArgKind::Boolean: return "boolean";
    case ArgKind::Record: return "record";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast. A new
  // enumerator needs its own case, or it shows up in the JSON as a question mark.
  return "?";
}

std::string_view result_form_name(ResultForm form) {
  switch (form) {
    case ResultForm::Nothing: return "nothing";
    case ResultForm::Boolean: return "boolean";
    case ResultForm::Text: return "text";
    case ResultForm::OptionalText: return "optional text";
    case ResultForm::TextList: return "text list";
    case ResultForm::Record: return "record";
    case ResultForm::RecordList: return "list of records";
    case ResultForm::RawBytes: return "raw bytes";
  }
  return "?";
}

namespace {

std::string_view receives_name(Receives receives) {
  switch (receives) {
    case Receives::Nothing: return "nothing";
    case Receives::State: return "state";
    case Receives::StateAndApp: return "state and app";
  }
  return "?";
}

// Writes one member in either case, with an explicit null for an empty name, so a reader of the
// JSON finds the record key in each argument and each command.
void write_record_name(json::Writer& out, std::string_view record) {
  out.key("record");
  if (record.empty()) {
    out.null();
  } else {
    out.string(record);
  }
}

}  // namespace

// Rows and arguments come out in table order, which for arguments is also the order in which they
// are checked. For get_note the members after the arguments are receives "state", result "record",
// record "Note" and can_fail true; for lock_vault the record is null and can_fail is false.
std::string command_table_json() {
  json::Writer out;
  out.begin_array();
  for (const CommandSpec& spec : kCommands) {
    out.begin_object();
    out.member("name", spec.name);
    // The key is followed by an array even when the command has no arguments; the loop then adds
    // nothing and the array stays empty.
    out.key("args");
    out.begin_array();
    for (const ArgSpec& arg : spec.args) {
      out.begin_object();
      out.member("key", arg.key);
      out.member("kind", arg_kind_name(arg.kind));
      write_record_name(out, arg.record);
      out.end_object();
    }
    out.end_array();
    out.member("receives", receives_name(spec.receives));
    out.member("result", result_form_name(spec.result));
    write_record_name(out, spec.record);
    out.member("can_fail", spec.can_fail);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace grix::ipc
