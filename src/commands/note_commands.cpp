/*
 * Connects command names to the note, folder, tag, search index, revision and template functions,
 * keeping no logic of its own. A handler first takes its arguments out by name into locals, then
 * runs a lambda on the open vault session, and the result or error becomes the reply. The handlers
 * capture nothing: whatever they need arrives with the call, so registration leaves no state
 * behind. The inner lambdas hold those locals by reference and must therefore finish before the
 * handler returns. The one command that runs without a session is write_export_file.
 */
#include "commands/note_commands.h"

#include "app/command_context.h"
#include "commands/reply_helpers.h"
#include "notes/folders.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "notes/search_index.h"
#include "notes/templates.h"
#include "tags/tags.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

using ipc::Arguments;
using app::CommandContext;
using S = const vault::Session&;
using notes::build_search_index_json;
using notes::load_search_index_json;
using notes::save_search_index;

// Text taken from the arguments is passed on as it came. Rules about titles, bodies and ids belong
// to the functions in notes, so a new rule there holds for every caller, not just for these
// commands.
void bind_notes(app::CommandDispatcher& d) {
  d.bind("list_notes", [](Arguments&, CommandContext& ctx) {
    return with_session(ctx, [](S s) { return notes::list_notes(s); });
  });
  // The folder and the tags may be left out. Both go on as optional values, so notes::create_note
  // can tell "not given" from an empty value.
  d.bind("create_note", [](Arguments& a, CommandContext& ctx) {
    auto title = a.take_text("title");
    auto body = a.take_text("body");
    auto folder = a.take_optional_text("folderId");
    auto tags = a.take_optional_text_list("tags");
    return with_session(ctx, [&](S s) { return notes::create_note(s, title, body, folder, tags); });
  });
  d.bind("get_note", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return notes::get_note(s, id); });
  });
  // Title, body and folder travel together, so a caller that changes one sends the other two as
  // well. Tags are not part of it, unlike in create_note; they change through set_note_tags.
  d.bind("update_note", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto title = a.take_text("title");
    auto body = a.take_text("body");
    auto folder = a.take_optional_text("folderId");
    return with_session(ctx, [&](S s) { return notes::update_note(s, id, title, body, folder); });
  });
  // Changes the title without the caller having to send the body, which update_note requires.
  d.bind("update_note_title", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto title = a.take_text("title");
    return with_session(ctx, [&](S s) { return notes::update_note_title(s, id, title); });
  });
  d.bind("delete_note", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return notes::delete_note(s, id); });
  });
  // The target folder is optional and a missing one is not refused here:
  // notes::move_note_to_folder receives the empty optional and decides what it means.
  d.bind("move_note_to_folder", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto folder = a.take_optional_text("folderId");
    return with_session(ctx, [&](S s) { return notes::move_note_to_folder(s, id, folder); });
  });
  // The caller sends the wanted state, not a request to toggle, so a repeated call asks for the
  // same result again.
  d.bind("set_note_pinned", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    bool pinned = a.boolean("pinned");
    return with_session(ctx, [&](S s) { return notes::set_note_pinned(s, id, pinned); });
  });
  // Needs no session, as the contents come from the caller and not from the vault. It therefore
  // also runs while the vault is locked, and needs the vault folder only to keep the file out of
  // it.
  d.bind("write_export_file", [](Arguments& a, CommandContext& ctx) {
    auto path = a.take_text("path");
    auto contents = a.take_text("contents");
    // The vault that is open, or the one that would be created: neither may receive the file.
    auto vault_dir = app::remembered_or_default_vault_dir(ctx.state);
    // Without a known folder the destination cannot be compared with it, so nothing is written.
    if (!vault_dir.ok()) return ipc::Reply::error(vault_dir.message());
    return to_reply(notes::write_export_file(path, contents, *vault_dir));
  });
}

// Folders refer to each other by text id, and the parent is optional in create_folder, move_folder
// and move_folder_to. No handler checks that a parent exists or that a move would make a loop; the
// ids go to notes as given.
void bind_folders(app::CommandDispatcher& d) {
  d.bind("list_folders", [](Arguments&, CommandContext& ctx) {
    return with_session(ctx, [](S s) { return notes::list_folders(s); });
  });
  d.bind("create_folder", [](Arguments& a, CommandContext& ctx) {
    auto name = a.take_text("name");
    auto parent = a.take_optional_text("parentId");
    return with_session(ctx, [&](S s) { return notes::create_folder(s, name, parent); });
  });
  d.bind("delete_folder", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return notes::delete_folder(s, id); });
  });
  // Names only the new parent. A caller that also wants to choose the position uses
  // move_folder_to.
  d.bind("move_folder", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto parent = a.take_optional_text("parentId");
    return with_session(ctx, [&](S s) { return notes::move_folder(s, id, parent); });
  });
  // The direction is a plain word that is not checked here, so the accepted words are defined by
  // notes::reorder_folder alone.
  d.bind("reorder_folder", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto direction = a.take_text("direction");
    return with_session(ctx, [&](S s) { return notes::reorder_folder(s, id, direction); });
  });
  // Parent and position go over in one call, so the caller needs no move_folder followed by
  // several reorder_folder steps. The index is passed on without a range check.
  d.bind("move_folder_to", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto parent = a.take_optional_text("parentId");
    auto index = a.integer("index");
    return with_session(ctx, [&](S s) { return notes::move_folder_to(s, id, parent, index); });
  });
}

// Two kinds of handler meet here: those for tags reply through with_session like the rest, while
// the two that return the index build their reply themselves.
void bind_tags_and_search(app::CommandDispatcher& d) {
  d.bind("set_note_tags", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    // The list is a required argument here, whereas create_note accepts its absence.
    auto tags = a.take_text_list("tags");
    return with_session(ctx, [&](S s) { return tags::set_note_tags(s, id, tags); });
  });
  d.bind("get_note_tags", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return tags::get_note_tags(s, id); });
  });
  d.bind("list_all_tags", [](Arguments&, CommandContext& ctx) {
    return with_session(ctx, [](S s) { return tags::list_all_tags(s); });
  });
  // The index replies are large: their JSON is written by the commands themselves, once.
  d.bind("build_search_index", [](Arguments&, CommandContext& ctx) {
    // with_unlocked_session takes the state instead of the context, and the lambda hands back a
    // finished reply instead of a plain result. A lambda for with_session cannot be swapped in
    // unchanged.
    return with_unlocked_session(ctx.state, [](S s) { return json_text_reply(build_search_index_json(s)); });
  });
  // The index arrives as one text and is not parsed here. Only the two commands that return an
  // index need the special reply path; this one uses with_session.
  d.bind("save_search_index", [](Arguments& a, CommandContext& ctx) {
    auto data = a.take_text("data");
    return with_session(ctx, [&](S s) { return save_search_index(s, data); });
  });
  d.bind("load_search_index", [](Arguments&, CommandContext& ctx) {
    return with_unlocked_session(ctx.state, [](S s) { return json_text_reply(load_search_index_json(s)); });
  });
}

// Notes are named by text id, revisions by integer id. Capturing, listing and pruning start from a
// note; reading, restoring and deleting take the revision id alone, so no handler compares the
// revision with the note the caller has open.
void bind_revisions(app::CommandDispatcher& d) {
  d.bind("capture_revision", [](Arguments& a, CommandContext& ctx) {
    auto note = a.take_text("noteId");
    return with_session(ctx, [&](S s) { return notes::capture_revision(s, note); });
  });
  d.bind("list_revisions", [](Arguments& a, CommandContext& ctx) {
    auto note = a.take_text("noteId");
    return with_session(ctx, [&](S s) { return notes::list_revisions(s, note); });
  });
  d.bind("get_revision", [](Arguments& a, CommandContext& ctx) {
    auto id = a.integer("revisionId");
    return with_session(ctx, [&](S s) { return notes::get_revision(s, id); });
  });
  d.bind("restore_revision", [](Arguments& a, CommandContext& ctx) {
    auto id = a.integer("revisionId");
    return with_session(ctx, [&](S s) { return notes::restore_revision(s, id); });
  });
  d.bind("delete_revision", [](Arguments& a, CommandContext& ctx) {
    auto id = a.integer("revisionId");
    return with_session(ctx, [&](S s) { return notes::delete_revision(s, id); });
  });
  // The caller names only the note. Which revisions go is decided by notes::prune_revisions, so a
  // limit cannot be set through this command.
  d.bind("prune_revisions", [](Arguments& a, CommandContext& ctx) {
    auto note = a.take_text("noteId");
    return with_session(ctx, [&](S s) { return notes::prune_revisions(s, note); });
  });
}

void bind_templates(app::CommandDispatcher& d) {
  d.bind("list_templates", [](Arguments&, CommandContext& ctx) {
    return with_session(ctx, [](S s) { return notes::list_templates(s); });
  });
  d.bind("get_template", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return notes::get_template(s, id); });
  });
  d.bind("create_template", [](Arguments& a, CommandContext& ctx) {
    auto name = a.take_text("name");
    auto description = a.take_text("description");
    auto body = a.take_text("body");
    return with_session(ctx, [&](S s) { return notes::create_template(s, name, description, body); });
  });
  // Replaces name, description and body together: unchanged fields must be sent again, since none
  // of the three is optional.
  d.bind("update_template", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    auto name = a.take_text("name");
    auto description = a.take_text("description");
    auto body = a.take_text("body");
    return with_session(ctx, [&](S s) { return notes::update_template(s, id, name, description, body); });
  });
  d.bind("delete_template", [](Arguments& a, CommandContext& ctx) {
    auto id = a.take_text("id");
    return with_session(ctx, [&](S s) { return notes::delete_template(s, id); });
  });
}

}  // namespace

// The groups are independent and no name is bound twice among them, so their order does not
// matter. A new command belongs in the group of its subject.
void register_note_commands(app::CommandDispatcher& dispatcher) {
  bind_notes(dispatcher);
  bind_folders(dispatcher);
  bind_tags_and_search(dispatcher);
  bind_revisions(dispatcher);
  bind_templates(dispatcher);
}

}  // namespace grix::commands
