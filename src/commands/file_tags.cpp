/*
 * Stores and reads the tags of attachments, which the database holds as one encrypted blob per
 * attachment in attachments.tags_encrypted. Writing encodes the list and encrypts it with the
 * session's vault key; reading reverses this through decrypt_tags. Since SQL sees just ciphertext,
 * listing the tags in use means decrypting the rows' values and merging them in memory.
 */
#include "commands/file_tags.h"

#include <optional>
#include <set>

#include "commands/reply_helpers.h"
#include "commands/tags.h"
#include "crypto/cipher.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::commands {

// Replaces the whole list; nothing is merged with the tags stored before. Encoding and encryption
// come before the database is opened, so a failure there leaves the row untouched. An id that
// matches no row changes nothing, and SQL does not count that as an error.
Status set_attachment_tags(const vault::Session& session, const std::string& file_id,
                           const std::vector<std::string>& tags) {
  GRIX_TRY_ASSIGN(std::string list_json, encode_tag_list(tags));
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(session.keys.vault_key(), as_bytes(list_json)));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
  GRIX_TRY_STATUS(conn.execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2", encrypted, file_id));
  return ok_status();
}

Result<std::vector<std::string>> get_attachment_tags(const vault::Session& session, const std::string& file_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT tags_encrypted FROM attachments WHERE id = ?1"));
  GRIX_TRY_ASSIGN(std::optional<Bytes> stored, query_tags_blob(stmt, {file_id}));
  // No stored value and an empty blob both mean "no tags" and never reach decryption. A value that
  // is there but cannot be decrypted is returned as an error, unlike in list_all_file_tags.
  if (!stored || stored->empty()) return std::vector<std::string>{};
  return decrypt_tags(session.keys.vault_key(), *stored);
}

Result<std::vector<std::string>> list_all_file_tags(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT tags_encrypted FROM attachments"));
  // The encrypted values are collected first and decrypted after the last row, so the query is
  // stepped to its end before any decryption starts.
  std::vector<Bytes> values;
  for (;;) {
    GRIX_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    GRIX_TRY_ASSIGN(std::optional<Bytes> value, stmt.get_optional_blob(0));
    if (value && !value->empty()) values.push_back(std::move(*value));
  }
  // The set removes duplicates and sorts: rows with {"b", "a"} and {"a", "Z"} give "Z", "a", "b",
  // because the byte of "Z" (0x5A) is below that of "a" (0x61).
  std::set<std::string> distinct;  // std::string compares bytes as unsigned: UTF-8 byte order
  for (const Bytes& value : values) {
    auto tags = decrypt_tags(session.keys.vault_key(), value);
    // A value that cannot be decrypted is skipped, so one damaged row does not hide the tags of
    // the others.
    if (!tags.ok()) continue;
    for (auto& tag : *tags) distinct.insert(std::move(tag));
  }
  return std::vector<std::string>(distinct.begin(), distinct.end());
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
