/*
 * Keeps a note in two places: a database row with the encrypted title and tags, and a separate
 * encrypted file with the body, which the row names by blob id. Functions that work on the vault
 * open their own connection from the session and take the key from it, so no state lives here
 * between calls. The order of file and row steps is what keeps the two in agreement: a body file
 * is written before a row names it, and removed only after no row does. Listing reads rows alone,
 * while fetching one note also reads and decrypts its body. Exporting is separate from all this
 * and writes caller-supplied text outside the vault.
 */
#include "notes/notes.h"

#include <system_error>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "db/single_row.h"
#include "tags/tags.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/unicode_text.h"
#include "util/user_files.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/env.h"
#include "vault/paths.h"
#include "vault/secure_delete.h"

namespace grix::notes {
namespace {

// The row of `list_notes` before anything is decrypted.
struct StoredNote {
  std::string id;
  std::optional<std::string> folder_id;
  // Still ciphertext here; list_notes turns it into display text.
  Bytes title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // Optional because the column may be NULL, which must not fail the read.
  std::optional<Bytes> tags;
  std::int64_t pinned = 0;
};

// The fields are read by position, so their order here has to match the column list of the SELECT
// in list_notes; a change to one needs the same change to the other.
Result<StoredNote> read_listing_row(const db::Statement& stmt) {
  StoredNote row;
  GRIX_TRY_STATUS(stmt.read(row.id, row.folder_id, row.title, row.created_at, row.updated_at, row.tags, row.pinned));
  return row;
}

}  // namespace

void write_json(json::Writer& out, const NoteSummary& note) {
  out.begin_object();
  out.member("id", note.id);
  out.member("title", note.title);
  out.member("folder_id", note.folder_id);
  out.member("created_at", note.created_at);
  out.member("updated_at", note.updated_at);
  out.member("tags", note.tags);
  out.member("pinned", note.pinned);
  out.end_object();
}

void write_json(json::Writer& out, const Note& note) {
  out.begin_object();
  out.member("id", note.id);
  out.member("title", note.title);
  out.member("body", note.body);
  out.member("folder_id", note.folder_id);
  out.member("created_at", note.created_at);
  out.member("updated_at", note.updated_at);
  out.member("tags", note.tags);
  out.member("pinned", note.pinned);
  out.end_object();
}

Result<std::vector<NoteSummary>> list_notes(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // `tag_hashes` is not read: no record carries it, and a NULL there must not fail the listing.
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT id, folder_id, title_encrypted, created_at, updated_at, tags_encrypted, "
                               "is_pinned FROM notes ORDER BY updated_at DESC"));
  // All rows are read before the first one is decrypted, so a row that cannot be read ends the
  // listing before any decryption work is done.
  GRIX_TRY_ASSIGN(std::vector<StoredNote> rows, db::collect_rows(stmt, read_listing_row));
  const crypto::KeyView key = session.keys.vault_key();
  std::vector<NoteSummary> notes;
  notes.reserve(rows.size());
  for (StoredNote& row : rows) {
    NoteSummary note;
    note.id = std::move(row.id);
    // This yields a plain string rather than a Result, so one damaged title cannot fail the whole
    // listing; get_note, in contrast, returns an error for it.
    note.title = vault::decrypt_display_text(key, row.title);
    note.folder_id = std::move(row.folder_id);
    note.created_at = row.created_at;
    note.updated_at = row.updated_at;
    note.tags = tags::decode_note_tags(key, row.tags);
    // Any nonzero value counts as pinned, though set_note_pinned stores only 0 or 1.
    note.pinned = row.pinned != 0;
    notes.push_back(std::move(note));
  }
  return notes;
}

// Everything that can fail without touching the disk, above all the encryption, comes first; then
// the body file is created, and the row that names it is inserted last.
Result<std::string> create_note(const vault::Session& session, const std::string& title, const std::string& body,
                                const std::optional<std::string>& folder_id,
                                const std::optional<std::vector<std::string>>& tags,
                                const vault::FileWriter& files) {
  const std::string id = crypto::new_uuid_v4();
  const std::string body_blob_id = crypto::new_uuid_v4();
  const crypto::KeyView key = session.keys.vault_key();
  GRIX_TRY_ASSIGN(Bytes title_encrypted, crypto::encrypt_data(key, as_bytes(title)));
  GRIX_TRY_ASSIGN(Bytes body_encrypted, crypto::encrypt_data(key, as_bytes(body)));
  // Absent and empty tags become the same empty list here, so the rest of the function has a
  // single case to handle.
  const std::vector<std::string> tag_list = tags ? *tags : std::vector<std::string>{};
  Bytes tags_value;  // zero-length: no tags
  if (!tag_list.empty()) {
    // The whole list is encrypted as one JSON text, not tag by tag, so the stored value does not
    // show separate tags.
    GRIX_TRY_ASSIGN(std::string list_json, tags::encode_tag_list(tag_list));
    GRIX_TRY_ASSIGN(tags_value, crypto::encrypt_data(key, as_bytes(list_json)));
  }
  // The hashes are made with the index key, not the vault key that encrypts the tags, and are
  // computed for an empty list too.
  const std::string hashes = tags::tag_hashes_for(session.keys.index_key(), tag_list);

  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(const auto body_path, vault::checked_blob_path(session.dir, body_blob_id));
  GRIX_TRY_STATUS(files.create(body_path, body_encrypted));
  // The clock is read once, so a new note starts with created_at equal to updated_at.
  const std::int64_t now = vault::unix_now();
  // The result is kept instead of being returned at once on failure, because the body file has to
  // be removed first.
  auto inserted = conn.execute(
      "INSERT INTO notes (id, folder_id, title_encrypted, body_blob_id, tag_hashes, created_at, updated_at, "
      "revision_count, tags_encrypted, is_pinned) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, 0)",
      id, folder_id, title_encrypted, body_blob_id, hashes, now, now, tags_value);
  if (!inserted.ok()) {
    // No row will ever name this file.
    (void)remove_file_if_exists(body_path);
    return inserted.error();
  }
  return id;
}

Result<Note> get_note(const vault::Session& session, const std::string& id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT folder_id, title_encrypted, body_blob_id, created_at, updated_at, "
                               "tags_encrypted, is_pinned FROM notes WHERE id = ?1"));
  GRIX_TRY_STATUS(stmt.bind_all(id));
  // An unknown id ends the call here, before anything is decrypted or any file is opened.
  GRIX_TRY_STATUS(stmt.step_row());
  Note note;
  note.id = id;
  Bytes title_encrypted;
  std::string body_blob_id;
  std::optional<Bytes> tags_encrypted;
  std::int64_t pinned = 0;
  GRIX_TRY_STATUS(stmt.read(note.folder_id, title_encrypted, body_blob_id, note.created_at, note.updated_at,
                            tags_encrypted, pinned));

  const crypto::KeyView key = session.keys.vault_key();
  // Title and body are strict here: failed decryption is an error. Bytes that decrypt but are not
  // UTF-8 still give a note, with a placeholder as the text.
  auto title = crypto::decrypt_data(key, title_encrypted);
  if (!title.ok()) return make_error(std::string(kNoteTitleDecryptFailedText));
  note.title = vault::text_or_invalid_placeholder(std::move(title).value());

  GRIX_TRY_ASSIGN(auto body_path, vault::checked_blob_path(session.dir, body_blob_id));
  // A body file that is itself a link is refused when it is opened, not followed.
  GRIX_TRY_ASSIGN(Bytes body_encrypted, read_file(body_path, LastLink::kRefuse));
  auto body = crypto::decrypt_data(key, body_encrypted);
  if (!body.ok()) return make_error(std::string(kNoteBodyDecryptFailedText));
  note.body = vault::text_or_invalid_placeholder(std::move(body).value());

  note.tags = tags::decode_note_tags(key, tags_encrypted);
  note.pinned = pinned != 0;
  return note;
}

Status update_note(const vault::Session& session, const std::string& id, const std::string& title,
                   const std::string& body, const std::optional<std::string>& folder_id,
                   const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement lookup, conn.prepare("SELECT body_blob_id FROM notes WHERE id = ?1"));
  // An unknown id fails here, before anything is written. A row that disappears after this lookup
  // is a different case, handled below by the count of changed rows.
  GRIX_TRY_ASSIGN(std::string old_blob_id, db::query_text_column(lookup, {id}));
  // The old path is worked out before the new file exists, so a stored id that yields no valid
  // path fails the save with nothing to clean up.
  GRIX_TRY_ASSIGN(auto old_body_path, vault::checked_blob_path(session.dir, old_blob_id));
  const crypto::KeyView key = session.keys.vault_key();
  GRIX_TRY_ASSIGN(Bytes title_encrypted, crypto::encrypt_data(key, as_bytes(title)));
  GRIX_TRY_ASSIGN(Bytes body_encrypted, crypto::encrypt_data(key, as_bytes(body)));

  // The new body goes into a new file beside the old one, and a single statement switches the row
  // to it together with the title, folder and times: a kill at any moment leaves the note wholly
  // as it was or wholly saved. The file the row does not name in the end (the new one after a
  // failure, the old one after the switch) is removed here, or by the next unlock when a kill
  // comes first (vault/unused_blobs.h).
  const std::string new_blob_id = crypto::new_uuid_v4();
  GRIX_TRY_ASSIGN(auto new_body_path, vault::checked_blob_path(session.dir, new_blob_id));
  GRIX_TRY_STATUS(files.create(new_body_path, body_encrypted));
  // The count is raised inside the statement rather than read and written back, so two saves in a
  // row add 2 whatever each of them saw before.
  auto updated = conn.execute(
      "UPDATE notes SET title_encrypted = ?1, body_blob_id = ?2, updated_at = ?3, folder_id = ?4, "
      "revision_count = revision_count + 1 WHERE id = ?5",
      title_encrypted, new_blob_id, vault::unix_now(), folder_id, id);
  // On success the value is the number of rows changed, and 0 means no row has this id any more.
  // In both cases no row names the new file, so it goes.
  if (!updated.ok() || *updated == 0) {
    (void)remove_file_if_exists(new_body_path);
    if (!updated.ok()) return updated.error();
    return ok_status();  // the note is gone: nothing to save it into
  }
  (void)remove_file_if_exists(old_body_path);
  return ok_status();
}

// Touches neither the body blob id nor revision_count, so the body file stays valid and no file
// work is needed.
Status update_note_title(const vault::Session& session, const std::string& id, const std::string& title) {
  GRIX_TRY_ASSIGN(Bytes title_encrypted, crypto::encrypt_data(session.keys.vault_key(), as_bytes(title)));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(conn.execute("UPDATE notes SET title_encrypted = ?1, updated_at = ?2 WHERE id = ?3", title_encrypted,
                               vault::unix_now(), id));
  return ok_status();
}

Status delete_note(const vault::Session& session, const std::string& id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  std::optional<std::string> body_blob_id;
  // The blob id has to be fetched before the DELETE, since only the row holds it. A failed lookup
  // is not returned: it merely leaves the id unset, and the row is still deleted.
  if (auto lookup = conn.prepare("SELECT body_blob_id FROM notes WHERE id = ?1"); lookup.ok()) {
    if (auto found = db::query_text_column(*lookup, {id}); found.ok()) body_blob_id = std::move(found).value();
  }
  // The row goes first: a note whose files could not be removed is gone for the user, while a
  // row left pointing at a removed body would be a broken note.
  GRIX_TRY_STATUS(conn.execute("DELETE FROM notes WHERE id = ?1", id));
  if (body_blob_id) {
    if (auto body_path = vault::checked_blob_path(session.dir, *body_blob_id); body_path.ok()) {
      (void)remove_file_if_exists(*body_path);
    }
  }
  // Deleted content must not linger in the vault, nor in the backups made of it. The folder is
  // found without links and removed without following any below it.
  if (auto revisions = vault::checked_revision_dir(session.dir, id); revisions.ok()) {
    (void)vault::remove_tree(*revisions);
  }
  // Only opening the database and the DELETE itself can make this call fail.
  return ok_status();
}

// Because updated_at changes too, a moved note comes to the front of list_notes.
Status move_note_to_folder(const vault::Session& session, const std::string& id,
                           const std::optional<std::string>& folder_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(
      conn.execute("UPDATE notes SET folder_id = ?1, updated_at = ?2 WHERE id = ?3", folder_id, vault::unix_now(), id));
  return ok_status();
}

// Leaving updated_at alone keeps the note's place in list_notes, which sorts by that time and not
// by the pin.
Status set_note_pinned(const vault::Session& session, const std::string& id, bool pinned) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(conn.execute("UPDATE notes SET is_pinned = ?1 WHERE id = ?2", std::int64_t{pinned ? 1 : 0}, id));
  return ok_status();
}

Status write_export_file(const std::string& path, const std::string& contents,
                         const std::filesystem::path& vault_dir) {
  // Trimming serves this test only: a path of two spaces is refused, while " a.txt" keeps its
  // leading space in the file name.
  if (unicode::trim_white_space(path).empty()) return make_error(std::string(kExportPathEmptyText));
  GRIX_TRY_ASSIGN(const std::filesystem::path target, user_path(path));
  // Checked before any folder is created, so a refused destination leaves no new folders behind.
  GRIX_TRY_STATUS(refuse_destination_in_vault(target, vault_dir));
  const std::filesystem::path parent = target.parent_path();
  // A bare name such as "note.txt" has no parent part, and there is nothing to create for it.
  if (!parent.empty()) {
    std::error_code ec;
    const auto parent_status = std::filesystem::status(parent, ec);
    // A failed look at the parent is not returned as such; creating the folders is tried instead,
    // and the caller sees the error of that attempt.
    if (ec || !std::filesystem::exists(parent_status)) {
      std::error_code created;
      std::filesystem::create_directories(parent, created);
      if (created) return os_error(created.value());
    }
  }
  // Ordinary permissions, as any program saving a document there would give it.
  return write_file_atomic(target, as_bytes(contents), write_all_to_fd, 0666);
}

}  // namespace grix::notes
