/*
 * Connects the page's file commands to the functions in files:: and tags::, holding no state and
 * no file logic of its own. A binding takes its named arguments, then passes a lambda to
 * with_unlocked_session, which supplies the session or answers with an error when there is none.
 * The outcome becomes a reply by its kind: json_reply for values, from_status for operations that
 * merely succeed or fail, and raw bytes for an attachment's contents.
 */
#include "commands/file_commands.h"

#include "app/app_state.h"
#include "app/command_context.h"
#include "commands/reply_helpers.h"
#include "files/attachments.h"
#include "files/bulk_attach.h"
#include "files/file_folders.h"
#include "files/storage_stats.h"
#include "tags/file_tags.h"

namespace grix::commands {
namespace {

// The inner lambdas capture the arguments by reference. That holds because with_unlocked_session
// calls its body before it returns; a body that was stored or run later would refer to locals that
// are gone.
void bind_attachments(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("attach_file", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_path = args.take_text("filePath");
    auto name = args.take_text("name");
    auto mime_type = args.take_text("mimeType");
    // The folder may be left out. Its absence is passed on to files::attach_file as it is, not
    // turned into an error or a default folder here.
    auto folder_id = args.take_optional_text("folderId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return json_reply(files::attach_file(session, file_path, name, mime_type, folder_id));
    });
  });
  dispatcher.bind("attach_file_bytes", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto name = args.take_text("name");
    auto mime_type = args.take_text("mimeType");
    // The contents come inside the call itself, where "attach_file" gets a path to read from. They
    // keep their FramedBytes form so that the buffer can be handed on whole.
    FramedBytes data = args.take_framed_bytes("data");
    auto folder_id = args.take_optional_text("folderId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      // Moving out of a captured variable is right here because the body runs at most once:
      // with_unlocked_session calls it a single time, or not at all when there is no session, and
      // then the data is just dropped with the outer lambda.
      return json_reply(files::attach_file_bytes(session, name, mime_type, std::move(data), folder_id));
    });
  });
  dispatcher.bind("bulk_attach_files", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_paths = args.take_text_list("filePaths");
    auto folder_id = args.take_optional_text("folderId");
    // The body needs the state as well as the session, since bulk_attach_files also takes the
    // environment's report function, a second channel for messages beside the reply.
    const app::AppState& state = ctx.state;
    return with_unlocked_session(state, [&](const vault::Session& session) {
      return json_reply(files::bulk_attach_files(session, file_paths, folder_id, state.env().report));
    });
  });
  dispatcher.bind("list_all_attachments", [](ipc::Arguments&, app::CommandContext& ctx) {
    return with_unlocked_session(ctx.state,
                                 [](const vault::Session& session) { return json_reply(files::list_all_attachments(session)); });
  });
  dispatcher.bind("get_attachment", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      // json_reply does not fit here: it would turn the contents into JSON. The error case is
      // therefore written out by hand, and on success the buffer is moved into a bytes reply.
      auto contents = files::get_attachment(session, file_id);
      if (!contents.ok()) return ipc::Reply::error(contents.message());
      return ipc::Reply::bytes(std::move(contents).value());
    });
  });
  dispatcher.bind("delete_attachment", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::delete_attachment(session, file_id));
    });
  });
  dispatcher.bind("export_attachment", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    auto dest_path = args.take_text("destPath");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::export_attachment(session, file_id, dest_path));
    });
  });
  dispatcher.bind("update_attachment", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    // Name and MIME type are optional independently of each other, so a call can carry either one,
    // both or neither; the binding passes on what it got without filling gaps.
    auto name = args.take_optional_text("name");
    auto mime_type = args.take_optional_text("mimeType");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::update_attachment(session, file_id, name, mime_type));
    });
  });
  dispatcher.bind("get_storage_stats", [](ipc::Arguments&, app::CommandContext& ctx) {
    return with_unlocked_session(ctx.state,
                                 [](const vault::Session& session) { return json_reply(files::get_storage_stats(session)); });
  });
  // The file's id is required but the folder's is optional, so a call without "folderId" still
  // reaches files::move_attachment_to_folder, with an empty value in place of a folder.
  dispatcher.bind("move_attachment_to_folder", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    auto folder_id = args.take_optional_text("folderId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::move_attachment_to_folder(session, file_id, folder_id));
    });
  });
}

// Folders are addressed by id, and a parent is optional wherever one is taken. Three commands
// change a folder's place: one takes a parent, one a direction, and one a parent together with an
// index.
void bind_file_folders(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("list_file_folders", [](ipc::Arguments&, app::CommandContext& ctx) {
    return with_unlocked_session(ctx.state,
                                 [](const vault::Session& session) { return json_reply(files::list_file_folders(session)); });
  });
  dispatcher.bind("create_file_folder", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto name = args.take_text("name");
    auto parent_id = args.take_optional_text("parentId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return json_reply(files::create_file_folder(session, name, parent_id));
    });
  });
  dispatcher.bind("delete_file_folder", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto id = args.take_text("id");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::delete_file_folder(session, id));
    });
  });
  dispatcher.bind("move_file_folder", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto id = args.take_text("id");
    auto parent_id = args.take_optional_text("parentId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::move_file_folder(session, id, parent_id));
    });
  });
  dispatcher.bind("reorder_file_folder", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto id = args.take_text("id");
    // The direction travels as plain text and is not compared with any list of accepted words
    // here, so a new word needs no change in this binding.
    auto direction = args.take_text("direction");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::reorder_file_folder(session, id, direction));
    });
  });
  dispatcher.bind("move_file_folder_to", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto id = args.take_text("id");
    auto parent_id = args.take_optional_text("parentId");
    // A signed 64-bit number, passed on as received: this lambda does not clamp it to the number
    // of folders.
    const std::int64_t index = args.integer("index");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(files::move_file_folder_to(session, id, parent_id, index));
    });
  });
}

// These bindings call the functions in tags::, not files::, although two of the three address an
// attachment by its "fileId". The listing takes no arguments and depends on the session alone.
void bind_file_tags(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("set_attachment_tags", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    auto tags = args.take_text_list("tags");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(tags::set_attachment_tags(session, file_id, tags));
    });
  });
  dispatcher.bind("get_attachment_tags", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return json_reply(tags::get_attachment_tags(session, file_id));
    });
  });
  dispatcher.bind("list_all_file_tags", [](ipc::Arguments&, app::CommandContext& ctx) {
    return with_unlocked_session(ctx.state, [](const vault::Session& session) {
      return json_reply(tags::list_all_file_tags(session));
    });
  });
}

}  // namespace

// The entry point for the whole group. The command names in the three helpers are all different,
// so the order of these calls does not matter; a new helper has to be called here before its
// commands can be reached.
void register_file_commands(app::CommandDispatcher& dispatcher) {
  bind_attachments(dispatcher);
  bind_file_folders(dispatcher);
  bind_file_tags(dispatcher);
}

}  // namespace grix::commands
