#include "vault/database.h"

#include "vault/blob_files.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

constexpr const char* kBaseSchema = R"(
        CREATE TABLE IF NOT EXISTS vault_meta (
            key TEXT PRIMARY KEY,
            value BLOB
        );

        CREATE TABLE IF NOT EXISTS folders (
            id TEXT PRIMARY KEY,
            parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
            name_encrypted BLOB NOT NULL,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL
        );

        CREATE TABLE IF NOT EXISTS notes (
            id TEXT PRIMARY KEY,
            folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
            title_encrypted BLOB NOT NULL,
            body_blob_id TEXT NOT NULL,
            tag_hashes TEXT,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            revision_count INTEGER DEFAULT 0
        );

        CREATE TABLE IF NOT EXISTS files (
            id TEXT PRIMARY KEY,
            folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
            name_encrypted BLOB NOT NULL,
            blob_id TEXT NOT NULL,
            size_plaintext INTEGER,
            created_at INTEGER NOT NULL
        );

        CREATE TABLE IF NOT EXISTS revisions (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            note_id TEXT REFERENCES notes(id) ON DELETE CASCADE,
            blob_id TEXT NOT NULL,
            nonce BLOB NOT NULL,
            created_at INTEGER NOT NULL
        );

        CREATE TABLE IF NOT EXISTS rate_limit (
            id INTEGER PRIMARY KEY CHECK (id = 1),
            fail_count INTEGER DEFAULT 0,
            last_attempt INTEGER DEFAULT 0
        );

        CREATE TABLE IF NOT EXISTS attachments (
            id TEXT PRIMARY KEY,
            name_encrypted BLOB NOT NULL,
            mime_type_encrypted BLOB,
            blob_id TEXT NOT NULL UNIQUE,
            size_plaintext INTEGER NOT NULL,
            created_at INTEGER NOT NULL
        );
)";

constexpr const char* kFileFoldersSchema = R"(
        CREATE TABLE IF NOT EXISTS file_folders (
            id TEXT PRIMARY KEY,
            parent_id TEXT REFERENCES file_folders(id) ON DELETE CASCADE,
            name_encrypted BLOB NOT NULL,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            sort_order INTEGER DEFAULT 0
        );
)";

// Drops the attachments' link to notes from an old layout. One transaction: a stop half-way must
// never leave `attachments_new` behind or the rows stranded in it.
constexpr const char* kAttachmentsRebuild = R"(
            BEGIN IMMEDIATE;
            CREATE TABLE attachments_new (
                id TEXT PRIMARY KEY,
                name_encrypted BLOB NOT NULL,
                mime_type_encrypted BLOB,
                blob_id TEXT NOT NULL UNIQUE,
                size_plaintext INTEGER NOT NULL,
                created_at INTEGER NOT NULL,
                folder_id TEXT REFERENCES file_folders(id) ON DELETE SET NULL,
                tags_encrypted BLOB
            );
            INSERT INTO attachments_new (id, name_encrypted, mime_type_encrypted, blob_id, size_plaintext, created_at, folder_id, tags_encrypted)
            SELECT id, name_encrypted, mime_type_encrypted, blob_id, size_plaintext, created_at, folder_id, tags_encrypted FROM attachments;
            DROP TABLE attachments;
            ALTER TABLE attachments_new RENAME TO attachments;
            COMMIT;
)";

constexpr const char* kNoteTemplatesSchema = R"(
        CREATE TABLE IF NOT EXISTS note_templates (
            id TEXT PRIMARY KEY,
            name_encrypted BLOB NOT NULL,
            description_encrypted BLOB NOT NULL,
            body_blob_id TEXT NOT NULL,
            sort_order INTEGER DEFAULT 0,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL
        );
)";

// True when the probe statement returns a row; any error counts as "absent".
bool column_present(db::Connection& conn, const char* table, const char* column) {
  auto stmt = conn.prepare(std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column +
                           "'");
  if (!stmt.ok()) return false;
  auto row = stmt->step();
  return row.ok() && *row;
}

Status add_column_if_absent(db::Connection& conn, const char* table, const char* column, const char* alter) {
  if (column_present(conn, table, column)) return ok_status();
  return conn.execute_batch(alter);
}

Result<db::Connection> open_with(const std::filesystem::path& path, db::OpenMode mode) {
  // SQLite would open what a link points at, and put its journal files beside that, outside the
  // vault; a link planted at a journal file's name would take the journal outside. Only these
  // names are checked: the vault folder itself may be reached through links.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    GRIX_TRY_STATUS(refuse_links_inside(path.parent_path(), path.string() + suffix));
  }
  GRIX_TRY_ASSIGN(db::Connection conn, db::Connection::open(path, mode));
  if (sqlite3_busy_timeout(conn.raw(), 5000) != SQLITE_OK) return conn.last_error();
  GRIX_TRY_STATUS(conn.execute_batch("PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY;"));
  GRIX_TRY_STATUS(run_migrations(conn));
  return conn;
}

}  // namespace

Status run_migrations(db::Connection& conn) {
  GRIX_TRY_STATUS(conn.execute_batch(kBaseSchema));
  GRIX_TRY_STATUS(add_column_if_absent(conn, "notes", "tags_encrypted",
                                       "ALTER TABLE notes ADD COLUMN tags_encrypted BLOB"));
  GRIX_TRY_STATUS(add_column_if_absent(conn, "folders", "sort_order",
                                       "ALTER TABLE folders ADD COLUMN sort_order INTEGER DEFAULT 0"));
  GRIX_TRY_STATUS(conn.execute_batch(kFileFoldersSchema));
  GRIX_TRY_STATUS(add_column_if_absent(
      conn, "attachments", "folder_id",
      "ALTER TABLE attachments ADD COLUMN folder_id TEXT REFERENCES file_folders(id) ON DELETE SET NULL"));
  GRIX_TRY_STATUS(add_column_if_absent(conn, "attachments", "tags_encrypted",
                                       "ALTER TABLE attachments ADD COLUMN tags_encrypted BLOB"));
  if (column_present(conn, "attachments", "note_id")) {
    Status rebuilt = conn.execute_batch(kAttachmentsRebuild);
    if (!rebuilt.ok()) {
      if (!sqlite3_get_autocommit(conn.raw())) (void)conn.execute_batch("ROLLBACK");
      return rebuilt;
    }
  }
  GRIX_TRY_STATUS(add_column_if_absent(conn, "notes", "is_pinned",
                                       "ALTER TABLE notes ADD COLUMN is_pinned INTEGER NOT NULL DEFAULT 0"));
  GRIX_TRY_STATUS(conn.execute_batch(kNoteTemplatesSchema));
  // A note's revisions are counted, listed, pruned and cascaded on every capture and deletion; without
  // this index each of those reads every revision of the vault. (The rowid, the revision's id, ends
  // every index entry, so the order of one second's revisions comes from the index too.)
  GRIX_TRY_STATUS(
      conn.execute_batch("CREATE INDEX IF NOT EXISTS revisions_by_note ON revisions(note_id, created_at)"));
  return ok_status();
}

Result<db::Connection> open_database(const std::filesystem::path& path) {
  return open_with(path, db::OpenMode::kMustExist);
}

Result<db::Connection> open_database(const Session& session) {
  return open_database(database_path(session.dir));
}

Result<db::Connection> create_database(const std::filesystem::path& path) {
  return open_with(path, db::OpenMode::kCreateIfMissing);
}

Result<std::string> run_integrity_check(db::Connection& conn) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("PRAGMA integrity_check"));
  GRIX_TRY_STATUS(stmt.step_row());
  // Read the first row as text whatever its declared type.
  const unsigned char* text = sqlite3_column_text(stmt.raw(), 0);
  return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace grix::vault
