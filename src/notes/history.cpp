/*
 * Keeps earlier bodies of a note as revisions, each a database row plus a file of encrypted bytes.
 * Capturing copies the current body file into a new revision, and restoring stores the current
 * body the same way before switching the note to the old one; both end by pruning the note to its
 * limit. Files are written before the row that names them and removed after that row is gone or
 * changed, so an interruption leaves a spare file rather than a row without one. Each public
 * operation on a session opens its own connection.
 */
#include "notes/history.h"

#include <system_error>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "db/single_row.h"
#include "notes/notes.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

struct RevisionRow {
  std::string note_id;
  std::string blob_id;
};

// Reading, restoring and deleting by revision id all start here, because the file's path needs
// both the note id and the blob id.
Result<RevisionRow> find_revision(db::Connection& conn, std::int64_t revision_id) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT note_id, blob_id FROM revisions WHERE id = ?1"));
  GRIX_TRY_STATUS(stmt.bind_all(revision_id));
  GRIX_TRY_STATUS(stmt.step_row());
  RevisionRow row;
  GRIX_TRY_STATUS(stmt.read(row.note_id, row.blob_id));
  return row;
}

// The path of the note's body blob file, from its row.
Result<std::filesystem::path> note_body_path(db::Connection& conn, const std::filesystem::path& dir,
                                             std::string_view note_id) {
  // The path has to come from the row each time, since a restore gives the body a new blob id.
  GRIX_TRY_ASSIGN(db::Statement lookup, conn.prepare("SELECT body_blob_id FROM notes WHERE id = ?1"));
  GRIX_TRY_ASSIGN(std::string body_blob_id, db::query_text_column(lookup, {note_id}));
  return vault::checked_blob_path(dir, body_blob_id);
}

// Creates the folder of a note's revisions and makes its name durable in the folders above it.
Status make_revision_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // An existing folder gives false without an error, so the directory syncs below run only for the
  // call that really created it.
  const bool created = std::filesystem::create_directories(folder, ec);
  if (ec) return os_error(ec.value());
  if (created) {
    GRIX_TRY_STATUS(sync_directory(folder.parent_path()));                // blobs/revisions
    GRIX_TRY_STATUS(sync_directory(folder.parent_path().parent_path()));  // blobs
  }
  return ok_status();
}

// Stores `body` (a note's encrypted body bytes) as a new revision of `note_id`: the file, then its
// row. When the row cannot be inserted the file is removed again.
Status store_revision(db::Connection& conn, const std::filesystem::path& dir, std::string_view note_id, ByteView body,
                      const vault::FileWriter& files) {
  // A fresh id for each revision means that no two share a file, even when the same body is
  // captured twice.
  const std::string blob_id = crypto::new_uuid_v4();
  GRIX_TRY_ASSIGN(auto folder, vault::checked_revision_dir(dir, note_id));
  GRIX_TRY_STATUS(make_revision_folder(folder));
  const auto path = folder / (blob_id + ".bin");
  // The file comes first: if the program stops before the insert, no row points at a file that was
  // never written.
  GRIX_TRY_STATUS(files.create(path, body));
  const Bytes zero_nonce(12, 0);  // the real nonce is the file's first 12 bytes
  auto inserted = conn.execute("INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES (?1, ?2, ?3, ?4)",
                               note_id, blob_id, zero_nonce, vault::unix_now());
  if (!inserted.ok()) {
    (void)remove_file_if_exists(path);
    return inserted.error();
  }
  return ok_status();
}

// Takes the result of the path check as it is, so a refused path and a missing file both read as 0
// and one bad revision cannot fail a whole listing. The size is that of the encrypted file, not of
// its text.
std::int64_t file_size_or_zero(const Result<std::filesystem::path>& path) {
  if (!path.ok()) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

void write_json(json::Writer& out, const RevisionInfo& revision) {
  out.begin_object();
  out.member("id", revision.id);
  out.member("note_id", revision.note_id);
  out.member("created_at", revision.created_at);
  out.member("size", revision.size);
  out.end_object();
}

// Counts the note's revisions and deletes the surplus, oldest first. Works on the caller's
// connection so that it sees the row just inserted there.
Status prune_note_revisions(db::Connection& conn, std::string_view note_id, const std::filesystem::path& dir) {
  std::int64_t count = 0;
  {
    GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT COUNT(*) FROM revisions WHERE note_id = ?1"));
    GRIX_TRY_STATUS(stmt.bind_all(note_id));
    GRIX_TRY_STATUS(stmt.step_row());
    GRIX_TRY_STATUS(stmt.read(count));
  }
  // Returning here also keeps the LIMIT below positive; SQLite takes a negative one as no limit,
  // which would select every revision of the note.
  if (count <= kMaxRevisionsPerNote) return ok_status();

  // Gathered in full first, so the SELECT is finished before the deletes change the table it
  // reads.
  std::vector<std::pair<std::int64_t, std::string>> oldest;
  {
    // The id settles the order of revisions with the same time. With three more rows than the
    // limit, LIMIT is 3 and the three oldest are chosen.
    GRIX_TRY_ASSIGN(db::Statement stmt,
                    conn.prepare("SELECT id, blob_id FROM revisions WHERE note_id = ?1 "
                                 "ORDER BY created_at ASC, id ASC LIMIT ?2"));
    GRIX_TRY_STATUS(stmt.bind_all(note_id, count - kMaxRevisionsPerNote));
    GRIX_TRY_STATUS(db::for_each_row(
        stmt, [&](std::int64_t id, std::string blob_id) { oldest.emplace_back(id, std::move(blob_id)); }));
  }
  GRIX_TRY_ASSIGN(db::Statement remove, conn.prepare("DELETE FROM revisions WHERE id = ?1"));
  for (const auto& [id, blob_id] : oldest) {
    GRIX_TRY_STATUS(remove.bind_all(id));
    GRIX_TRY_STATUS(remove.step());
    // The one prepared DELETE serves every row, and it must be reset before the next id can be
    // bound.
    GRIX_TRY_STATUS(remove.reset());
    // The row is already gone, so a refused path or a failed removal only leaves a file behind and
    // does not stop the pruning.
    if (auto path = vault::checked_revision_path(dir, note_id, blob_id); path.ok()) {
      (void)remove_file_if_exists(*path);
    }
  }
  return ok_status();
}

// Copies the body file's bytes as they are, still encrypted, so no key is used. The note's own row
// and file stay unchanged.
Status capture_revision(const vault::Session& session, const std::string& note_id, const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(auto body_path, note_body_path(conn, session.dir, note_id));
  GRIX_TRY_ASSIGN(Bytes body, read_file(body_path, LastLink::kRefuse));
  GRIX_TRY_STATUS(store_revision(conn, session.dir, note_id, body, files));
  return prune_note_revisions(conn, note_id, session.dir);
}

Result<std::vector<RevisionInfo>> list_revisions(const vault::Session& session, const std::string& note_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT id, note_id, created_at, blob_id FROM revisions WHERE note_id = ?1 "
                               "ORDER BY created_at DESC, id DESC"));
  GRIX_TRY_STATUS(stmt.bind_all(note_id));
  std::vector<RevisionInfo> revisions;
  std::vector<std::string> blob_ids;
  GRIX_TRY_STATUS(db::for_each_row(
      stmt, [&](std::int64_t id, std::string revision_note_id, std::int64_t created_at, std::string blob_id) {
        // The size stays 0 until the query is done; the blob id goes into a parallel vector
        // because RevisionInfo does not carry it.
        revisions.push_back(RevisionInfo{id, std::move(revision_note_id), created_at, 0});
        blob_ids.push_back(std::move(blob_id));
      }));
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    // Both vectors grew together, one entry per row, so index i means the same revision in each.
    revisions[i].size = file_size_or_zero(vault::checked_revision_path(session.dir, revisions[i].note_id, blob_ids[i]));
  }
  return revisions;
}

Result<std::string> get_revision(const vault::Session& session, std::int64_t revision_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(RevisionRow row, find_revision(conn, revision_id));
  GRIX_TRY_ASSIGN(auto path, vault::checked_revision_path(session.dir, row.note_id, row.blob_id));
  GRIX_TRY_ASSIGN(Bytes stored, read_file(path, LastLink::kRefuse));
  auto plaintext = crypto::decrypt_data(session.keys.vault_key(), stored);
  // Whatever the cipher reported is replaced by one fixed text, so the caller sees the same
  // message for every decryption failure.
  if (!plaintext.ok()) return make_error(std::string(kRevisionDecryptFailedText));
  return vault::text_or_invalid_placeholder(std::move(plaintext).value());
}

// Makes a revision the note's body again, copying the encrypted bytes without decrypting them. The
// revision itself is kept, subject to the pruning at the end.
Status restore_revision(const vault::Session& session, std::int64_t revision_id, const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(RevisionRow row, find_revision(conn, revision_id));
  GRIX_TRY_ASSIGN(auto revision_path, vault::checked_revision_path(session.dir, row.note_id, row.blob_id));
  // Read before anything is written: an unreadable revision ends the call with the note as it was.
  // It also has to be in memory before the pruning, which may remove this very revision.
  GRIX_TRY_ASSIGN(Bytes restored, read_file(revision_path, LastLink::kRefuse));
  GRIX_TRY_ASSIGN(auto body_path, note_body_path(conn, session.dir, row.note_id));

  // Keep what is about to be replaced. A note whose body file is gone has nothing to keep, and
  // must still be restorable.
  if (!vault::is_missing(body_path)) {
    GRIX_TRY_ASSIGN(Bytes current, read_file(body_path, LastLink::kRefuse));
    GRIX_TRY_STATUS(store_revision(conn, session.dir, row.note_id, current, files));
  }
  // As a save of the note (notes.h): the restored body goes into a new file and one statement
  // switches the row to it with the time, so a kill leaves the note wholly before or after the
  // restore; the file the row no longer names goes here, or at the next unlock.
  const std::string new_blob_id = crypto::new_uuid_v4();
  GRIX_TRY_ASSIGN(auto new_body_path, vault::checked_blob_path(session.dir, new_blob_id));
  GRIX_TRY_STATUS(files.create(new_body_path, restored));
  auto updated = conn.execute("UPDATE notes SET body_blob_id = ?1, updated_at = ?2 WHERE id = ?3", new_blob_id,
                              vault::unix_now(), row.note_id);
  // When the update failed or matched no note, nothing names the new file, so that one is removed
  // and the old body file is left alone.
  if (!updated.ok() || *updated == 0) {
    (void)remove_file_if_exists(new_body_path);
    if (!updated.ok()) return updated.error();
  } else {
    (void)remove_file_if_exists(body_path);
  }
  // Storing the replaced body may have put the note one over its limit. At a full limit, restoring
  // the oldest revision drops that revision here, while its bytes live on as the note's body.
  return prune_note_revisions(conn, row.note_id, session.dir);
}

Status delete_revision(const vault::Session& session, std::int64_t revision_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // The ids must be read before the DELETE, as the file's path cannot be built once the row is
  // gone.
  GRIX_TRY_ASSIGN(RevisionRow row, find_revision(conn, revision_id));
  GRIX_TRY_STATUS(conn.execute("DELETE FROM revisions WHERE id = ?1", revision_id));
  if (auto path = vault::checked_revision_path(session.dir, row.note_id, row.blob_id); path.ok()) {
    (void)remove_file_if_exists(*path);
  }
  return ok_status();
}

// The pruning for callers that hold a session but no open connection.
Status prune_revisions(const vault::Session& session, const std::string& note_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  return prune_note_revisions(conn, note_id, session.dir);
}

}  // namespace grix::notes
