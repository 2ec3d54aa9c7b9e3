/*
 * Keeps an encrypted tag list on each attachment row: writing encodes, encrypts and updates here,
 * while both reads pass the table name to the readers shared with notes.
 */
#include "tags/file_tags.h"

#include "crypto/cipher.h"
#include "tags/tags.h"
#include "vault/database.h"

namespace grix::tags {

Status set_attachment_tags(const vault::Session& session, const std::string& file_id,
                           const std::vector<std::string>& tags) {
  // Encoding and encryption finish before the database is opened, so a tag with invalid UTF-8
  // fails without touching the row.
  GRIX_TRY_ASSIGN(std::string list_json, encode_tag_list(tags));
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(session.keys.vault_key(), as_bytes(list_json)));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(conn.execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2", encrypted, file_id));
  return ok_status();
}

Result<std::vector<std::string>> get_attachment_tags(const vault::Session& session, const std::string& file_id) {
  return read_row_tags(session, "attachments", file_id);
}

Result<std::vector<std::string>> list_all_file_tags(const vault::Session& session) {
  return list_distinct_tags(session, "attachments");
}

}  // namespace grix::tags
