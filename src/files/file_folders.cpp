#include "commands/file_folders.h"

#include "app/command_context.h"
#include "commands/reply_helpers.h"

namespace grix::commands {

using vault::FolderTable;

Result<std::vector<vault::Folder>> list_file_folders(const vault::Session& session) {
  return vault::fetch_folders(FolderTable::kFileFolders, session.dir, session.keys);
}

Result<std::string> create_file_folder(const vault::Session& session, const std::string& name,
                                       const std::optional<std::string>& parent_id) {
  return vault::insert_tree_folder(FolderTable::kFileFolders, name, parent_id, session.dir, session.keys);
}

Status delete_file_folder(const vault::Session& session, const std::string& id) {
  return vault::remove_folder(FolderTable::kFileFolders, id, session.dir);
}

Status move_file_folder(const vault::Session& session, const std::string& id,
                        const std::optional<std::string>& parent_id) {
  return vault::reparent_folder(FolderTable::kFileFolders, id, parent_id, session.dir);
}

Status move_file_folder_to(const vault::Session& session, const std::string& id,
                           const std::optional<std::string>& parent_id, std::int64_t index) {
  return vault::reparent_folder_at(FolderTable::kFileFolders, id, parent_id, index, session.dir);
}

Status reorder_file_folder(const vault::Session& session, const std::string& id, const std::string& direction) {
  return vault::swap_folder_order(FolderTable::kFileFolders, id, direction, session.dir);
}

void register_file_folder_commands(ipc::Dispatcher& dispatcher) {
  dispatcher.bind("list_file_folders", [](ipc::Arguments&, ipc::CommandContext& ctx) {
    return with_unlocked_session(ctx.state,
                                 [](const vault::Session& session) { return json_reply(list_file_folders(session)); });
  });
  dispatcher.bind("create_file_folder", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto name = args.take_text("name");
    auto parent_id = args.take_optional_text("parentId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return json_reply(create_file_folder(session, name, parent_id));
    });
  });
  dispatcher.bind("delete_file_folder", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto id = args.take_text("id");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(delete_file_folder(session, id));
    });
  });
  dispatcher.bind("move_file_folder", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto id = args.take_text("id");
    auto parent_id = args.take_optional_text("parentId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(move_file_folder(session, id, parent_id));
    });
  });
  dispatcher.bind("reorder_file_folder", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto id = args.take_text("id");
    auto direction = args.take_text("direction");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(reorder_file_folder(session, id, direction));
    });
  });
  dispatcher.bind("move_file_folder_to", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto id = args.take_text("id");
    auto parent_id = args.take_optional_text("parentId");
    const std::int64_t index = args.integer("index");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(move_file_folder_to(session, id, parent_id, index));
    });
  });
}

}  // namespace grix::commands
