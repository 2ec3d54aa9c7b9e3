#include "commands/file_tags.h"

#include <optional>
#include <set>

#include "app/command_context.h"
#include "commands/reply_helpers.h"
#include "commands/tags.h"
#include "crypto/cipher.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::commands {

Status set_attachment_tags(const vault::Session& session, const std::string& file_id,
                           const std::vector<std::string>& tags) {
  GRIX_TRY_ASSIGN(std::string list_json, encode_tag_list(tags));
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(session.keys.vault_key(), as_bytes(list_json)));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
  GRIX_TRY_STATUS(conn.execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2", encrypted, file_id));
  return ok_status();
}

Result<std::vector<std::string>> get_attachment_tags(const vault::Session& session, const std::string& file_id) {
  return read_row_tags(session, "attachments", file_id);
}

Result<std::vector<std::string>> list_all_file_tags(const vault::Session& session) {
  return list_distinct_tags(session, "attachments");
}

void register_file_tag_commands(ipc::Dispatcher& dispatcher) {
  dispatcher.bind("set_attachment_tags", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    auto tags = args.take_text_list("tags");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return ipc::Reply::from_status(set_attachment_tags(session, file_id, tags));
    });
  });
  dispatcher.bind("get_attachment_tags", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    auto file_id = args.take_text("fileId");
    return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
      return json_reply(get_attachment_tags(session, file_id));
    });
  });
  dispatcher.bind("list_all_file_tags", [](ipc::Arguments&, ipc::CommandContext& ctx) {
    return with_unlocked_session(ctx.state,
                                 [](const vault::Session& session) { return json_reply(list_all_file_tags(session)); });
  });
}

}  // namespace grix::commands
