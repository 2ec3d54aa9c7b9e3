/*
 * Keeps each note template in two places, a table row with the encrypted name and description and
 * a blob file with the encrypted body, and holds the two in step. Saving encrypts all three texts
 * first, writes the body to a file under a fresh id, and only then lets one statement make the row
 * name it; deleting removes the row before the file. An interruption can therefore leave a file
 * that no row names, but not a row whose body was never written. Reading is lenient with the name
 * and description, which fall back to a placeholder, and strict with a body that cannot be
 * decrypted, which fails the call.
 */
#include "notes/templates.h"

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "db/single_row.h"
#include "notes/notes.h"
#include "util/file_io.h"
#include "util/unicode_text.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

// Templates show one placeholder for both faults.
std::string decrypt_or_placeholder(crypto::KeyView key, ByteView value) {
  // The bytes are checked as UTF-8 even after a successful decryption, because the result goes
  // into JSON text. No error leaves this function, so one damaged field cannot fail a whole
  // listing.
  auto plaintext = crypto::decrypt_data(key, value);
  if (!plaintext.ok() || !unicode::is_valid_utf8(as_text(*plaintext))) {
    return std::string(vault::kEncryptedPlaceholder);
  }
  return std::string(as_text(*plaintext));
}

// The three encrypted values of one save. The name and description go into the row as they are,
// the body into its own file.
struct Encrypted {
  Bytes name;
  Bytes description;
  Bytes body;
};

// Encrypts everything before the callers write anything: the first failure returns early, with no
// file created and no row touched.
Result<Encrypted> encrypt_template(crypto::KeyView key, const std::string& name, const std::string& description,
                                   const std::string& body) {
  Encrypted out;
  GRIX_TRY_ASSIGN(out.name, crypto::encrypt_data(key, as_bytes(name)));
  GRIX_TRY_ASSIGN(out.description, crypto::encrypt_data(key, as_bytes(description)));
  GRIX_TRY_ASSIGN(out.body, crypto::encrypt_data(key, as_bytes(body)));
  return out;
}

// Finds which file holds the body of template `id`. An unknown id is an error here, which
// update_template passes on and delete_template tolerates.
Result<std::string> template_body_blob_id(db::Connection& conn, const std::string& id) {
  GRIX_TRY_ASSIGN(db::Statement lookup, conn.prepare("SELECT body_blob_id FROM note_templates WHERE id = ?1"));
  return db::query_text_column(lookup, {id});
}

}  // namespace

void write_json(json::Writer& out, const TemplateSummary& summary) {
  out.begin_object();
  out.member("id", summary.id);
  out.member("name", summary.name);
  out.member("description", summary.description);
  out.member("sort_order", summary.sort_order);
  out.member("created_at", summary.created_at);
  out.member("updated_at", summary.updated_at);
  out.end_object();
}

void write_json(json::Writer& out, const NoteTemplate& note_template) {
  out.begin_object();
  out.member("id", note_template.id);
  out.member("name", note_template.name);
  out.member("description", note_template.description);
  out.member("body", note_template.body);
  out.member("sort_order", note_template.sort_order);
  out.member("created_at", note_template.created_at);
  out.member("updated_at", note_template.updated_at);
  out.end_object();
}

Result<std::int64_t> max_template_sort_order(db::Connection& conn) {
  // MAX over an empty table yields one row holding NULL, not zero rows. COALESCE turns that NULL
  // into 0, so the step below finds a row and the column reads as a number.
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT COALESCE(MAX(sort_order), 0) FROM note_templates"));
  GRIX_TRY_STATUS(stmt.step_row());
  return stmt.column<std::int64_t>(0);
}

Result<std::vector<TemplateSummary>> list_templates(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT id, name_encrypted, description_encrypted, sort_order, created_at, updated_at "
                               "FROM note_templates ORDER BY sort_order ASC, updated_at DESC"));
  // A row as stored: the plain columns go straight into the summary, while the two encrypted ones
  // wait beside it. The summary's name and description stay empty until the loop below decrypts
  // them.
  struct Row {
    TemplateSummary summary;
    Bytes name;
    Bytes description;
  };
  GRIX_TRY_ASSIGN(std::vector<Row> rows, db::collect_rows(stmt, [](const db::Statement& s) -> Result<Row> {
    Row row;
    GRIX_TRY_STATUS(s.read(row.summary.id, row.name, row.description, row.summary.sort_order,
                           row.summary.created_at, row.summary.updated_at));
    return row;
  }));
  const crypto::KeyView key = session.keys.vault_key();
  std::vector<TemplateSummary> templates;
  templates.reserve(rows.size());
  for (Row& row : rows) {
    row.summary.name = decrypt_or_placeholder(key, row.name);
    row.summary.description = decrypt_or_placeholder(key, row.description);
    // The summary is moved out, so `row` must not be used after this.
    templates.push_back(std::move(row.summary));
  }
  return templates;
}

Result<NoteTemplate> get_template(const vault::Session& session, const std::string& id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT name_encrypted, description_encrypted, body_blob_id, sort_order, created_at, "
                               "updated_at FROM note_templates WHERE id = ?1"));
  GRIX_TRY_STATUS(stmt.bind_all(id));
  // An unknown id ends here, before any column is read or any file is opened.
  GRIX_TRY_STATUS(stmt.step_row());
  NoteTemplate result;
  result.id = id;
  Bytes name;
  Bytes description;
  std::string body_blob_id;
  GRIX_TRY_STATUS(stmt.read(name, description, body_blob_id, result.sort_order, result.created_at, result.updated_at));

  const crypto::KeyView key = session.keys.vault_key();
  // The blob id comes from the database and becomes part of a file path, so it is checked first; a
  // rejected id ends the call without touching a file.
  GRIX_TRY_ASSIGN(auto body_path, vault::checked_blob_path(session.dir, body_blob_id));
  GRIX_TRY_ASSIGN(Bytes stored, read_file(body_path, LastLink::kRefuse));
  auto body = crypto::decrypt_data(key, stored);
  // The cipher's own error is replaced by one fixed text. Unlike the name, an undecryptable body
  // is not given a placeholder: the caller gets an error instead of a template that looks empty.
  if (!body.ok()) return make_error(std::string(kTemplateBodyDecryptFailedText));
  result.body = unicode::is_valid_utf8(as_text(*body)) ? std::string(as_text(*body))
                                                        : std::string(kEmptyDocumentPlaceholder);
  result.name = decrypt_or_placeholder(key, name);
  result.description = decrypt_or_placeholder(key, description);
  return result;
}

Result<std::string> create_template(const vault::Session& session, const std::string& name,
                                    const std::string& description, const std::string& body,
                                    const vault::FileWriter& files) {
  const std::string id = crypto::new_uuid_v4();
  const std::string body_blob_id = crypto::new_uuid_v4();
  // Encrypting comes before the database is opened and the file is written, so a failure here
  // needs no cleanup.
  GRIX_TRY_ASSIGN(Encrypted encrypted, encrypt_template(session.keys.vault_key(), name, description, body));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(const auto body_path, vault::checked_blob_path(session.dir, body_blob_id));
  // The file must exist before the row that names it. In the opposite order, a stop between the
  // two would leave a listed template without a body.
  GRIX_TRY_STATUS(files.create(body_path, encrypted.body));
  auto max = max_template_sort_order(conn);
  // With stored orders 1, 2 and 5 the new template gets 6; with an empty table the maximum is 0
  // and it gets 1. A failed query also gives 1, since a position in the list is not worth failing
  // the creation for.
  const std::int64_t sort_order = max.ok() ? *max + 1 : 1;
  const std::int64_t now = vault::unix_now();
  auto inserted = conn.execute(
      "INSERT INTO note_templates (id, name_encrypted, description_encrypted, body_blob_id, sort_order, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      id, encrypted.name, encrypted.description, body_blob_id, sort_order, now, now);
  // No row names the new file now, so it is removed. The result of the removal is dropped so that
  // the caller sees the insertion error, which is the cause.
  if (!inserted.ok()) {
    (void)remove_file_if_exists(body_path);
    return inserted.error();
  }
  return id;
}

Status update_template(const vault::Session& session, const std::string& id, const std::string& name,
                       const std::string& description, const std::string& body, const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // The old id has to be read before the UPDATE, which overwrites the column that holds it;
  // afterwards the old file could not be found for removal.
  GRIX_TRY_ASSIGN(std::string old_blob_id, template_body_blob_id(conn, id));
  GRIX_TRY_ASSIGN(auto old_body_path, vault::checked_blob_path(session.dir, old_blob_id));
  GRIX_TRY_ASSIGN(Encrypted encrypted, encrypt_template(session.keys.vault_key(), name, description, body));
  // As a note's save (notes.h): the body goes into a new file and one statement switches the row
  // to it with the name and description, so a kill leaves the template wholly old or wholly new;
  // the file the row no longer names goes here, or at the next unlock (vault/unused_blobs.h).
  const std::string new_blob_id = crypto::new_uuid_v4();
  GRIX_TRY_ASSIGN(auto new_body_path, vault::checked_blob_path(session.dir, new_blob_id));
  GRIX_TRY_STATUS(files.create(new_body_path, encrypted.body));
  auto updated = conn.execute(
      "UPDATE note_templates SET name_encrypted = ?1, description_encrypted = ?2, body_blob_id = ?3, updated_at = ?4 "
      "WHERE id = ?5",
      encrypted.name, encrypted.description, new_blob_id, vault::unix_now(), id);
  // `*updated` is the number of rows changed. It is 0 when the row disappeared between the lookup
  // above and this statement. In both cases no row names the new file, so that one is removed and
  // the old one is left alone.
  if (!updated.ok() || *updated == 0) {
    (void)remove_file_if_exists(new_body_path);
    if (!updated.ok()) return updated.error();
    return ok_status();  // the template is gone: nothing to save it into
  }
  (void)remove_file_if_exists(old_body_path);
  return ok_status();
}

Status delete_template(const vault::Session& session, const std::string& id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // Read before the DELETE, which takes the id away with the row, but not checked yet: a failed
  // lookup must not keep the row from being deleted.
  auto body_blob_id = template_body_blob_id(conn, id);
  // An error returns here with the body file still in place, so a row that survives keeps its
  // body.
  GRIX_TRY_STATUS(conn.execute("DELETE FROM note_templates WHERE id = ?1", id));
  if (body_blob_id.ok()) {
    // A blob id that fails the path check is skipped, and the command still succeeds because the
    // row is already gone.
    if (auto body_path = vault::checked_blob_path(session.dir, *body_blob_id); body_path.ok()) {
      (void)remove_file_if_exists(*body_path);
    }
  }
  return ok_status();
}

}  // namespace grix::notes
