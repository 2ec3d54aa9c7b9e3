/*
 * Checks the database layer on real files: creating a schema, opening an existing file, and
 * migrating an old layout on open. One map of tables and columns serves as the expected layout for
 * both new and migrated databases, so the two can't drift apart unnoticed. Old databases are built
 * through a plain `db::Connection`, then passed to `open_database`, which does the migration. The
 * last test checks what the foreign keys do when rows are deleted.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/temp_dir.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

// Lists the columns in declaration order, which is what `cid` numbers. A table that doesn't exist
// gives no rows and so an empty vector, not an error. The name is pasted into the SQL text, so
// pass only fixed names.
std::vector<std::string> columns_of(db::Connection& conn, const std::string& table) {
  auto stmt = conn.prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(*stmt->get_text(0));
  return out;
}

// Leaves out the tables SQLite keeps for itself, such as `sqlite_sequence`. Sorting by name gives
// the same order as the keys of `kCurrentLayout`, which the comparison of the two lists depends
// on.
std::vector<std::string> tables_of(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(*stmt->get_text(0));
  return out;
}

// Returns the first column of the first row as an integer, so it also serves for reading a single
// value such as a `sort_order`. The query has to yield a row.
std::int64_t count(db::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt->step_row().ok());
  return *stmt->get_int64(0);
}

// Column order matters, as the lists are compared element by element. In "folders" and "notes" the
// columns that the oldest layout lacks stand last, where SQLite's ADD COLUMN puts them, so a
// migrated table can match a new one. A schema change has to be entered here as well.
const std::map<std::string, std::vector<std::string>> kCurrentLayout = {
    {"vault_meta", {"key", "value"}},
    {"folders", {"id", "parent_id", "name_encrypted", "created_at", "updated_at", "sort_order"}},
    {"notes",
     {"id", "folder_id", "title_encrypted", "body_blob_id", "tag_hashes", "created_at", "updated_at", "revision_count",
      "tags_encrypted", "is_pinned"}},
    {"files", {"id", "folder_id", "name_encrypted", "blob_id", "size_plaintext", "created_at"}},
    {"revisions", {"id", "note_id", "blob_id", "nonce", "created_at"}},
    {"rate_limit", {"id", "fail_count", "last_attempt"}},
    {"attachments",
     {"id", "name_encrypted", "mime_type_encrypted", "blob_id", "size_plaintext", "created_at", "folder_id",
      "tags_encrypted"}},
    {"file_folders", {"id", "parent_id", "name_encrypted", "created_at", "updated_at", "sort_order"}},
    {"note_templates",
     {"id", "name_encrypted", "description_encrypted", "body_blob_id", "sort_order", "created_at", "updated_at"}},
};

void expect_current_layout(db::Connection& conn) {
  std::vector<std::string> expected_tables;
  for (const auto& [table, cols] : kCurrentLayout) {
    expected_tables.push_back(table);
    EXPECT_EQ(columns_of(conn, table), cols) << table;
  }
  // The loop finds tables that are missing or have other columns; this line also finds extra ones,
  // such as a temporary table left by a rebuild.
  EXPECT_EQ(tables_of(conn), expected_tables);
}

TEST(VaultDatabase, CreatesTheFullSchemaWithNoRows) {
  testing::TempDir dir;
  auto conn = create_database(database_path(dir.path()));
  ASSERT_TRUE(conn.ok()) << conn.message();
  expect_current_layout(*conn);
  // The default folders and the `vault_meta` rows are not the schema's work: a database straight
  // from `create_database` is empty.
  for (const auto& [table, cols] : kCurrentLayout) EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM " + table), 0);
  EXPECT_EQ(*run_integrity_check(*conn), "ok");
}

TEST(VaultDatabase, OrdinaryOpenNeverCreatesADatabase) {
  testing::TempDir dir;
  auto conn = open_database(database_path(dir.path()));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.message(), "unable to open database file");
  // The error alone would not show this: a file made and then refused would still look like a
  // vault to a check for its existence.
  EXPECT_FALSE(std::filesystem::exists(database_path(dir.path())));
  EXPECT_FALSE(open_database(dir.path() / "missing" / "grix.db").ok());
}

TEST(VaultDatabase, RefusesAFileThatIsNotADatabase) {
  testing::TempDir dir;
  std::FILE* f = std::fopen(database_path(dir.path()).c_str(), "wb");
  // The file must not be empty, because SQLite takes a file of zero length for a new, empty
  // database and would not refuse it.
  std::fputs("this is not a database, just some text that is long enough to matter..........", f);
  // Closing writes out the buffered text; before that the file could still be empty on disk.
  std::fclose(f);
  auto conn = open_database(database_path(dir.path()));
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.message(), "file is not a database");
}

// The oldest layout: no tag column, no pin flag, no folder order, attachments owned by notes.
constexpr const char* kOldestLayout = R"(
  CREATE TABLE vault_meta (key TEXT PRIMARY KEY, value BLOB);
  CREATE TABLE folders (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
    name_encrypted BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
  CREATE TABLE notes (id TEXT PRIMARY KEY, folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    title_encrypted BLOB NOT NULL, body_blob_id TEXT NOT NULL, tag_hashes TEXT, created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL, revision_count INTEGER DEFAULT 0);
  CREATE TABLE attachments (id TEXT PRIMARY KEY, note_id TEXT REFERENCES notes(id) ON DELETE CASCADE,
    name_encrypted BLOB NOT NULL, mime_type_encrypted BLOB, blob_id TEXT NOT NULL UNIQUE,
    size_plaintext INTEGER NOT NULL, created_at INTEGER NOT NULL);
  INSERT INTO folders VALUES ('f1', NULL, x'01', 1, 1);
  INSERT INTO notes VALUES ('n1', 'f1', x'02', 'b1', '[]', 1, 1, 0);
  INSERT INTO attachments VALUES ('a1', 'n1', x'03', x'04', 'blob-a1', 10, 5);
  INSERT INTO attachments VALUES ('a2', NULL, x'05', NULL, 'blob-a2', 20, 6);
)";

void make_old_database(const std::filesystem::path& path, const std::string& extra_sql = "") {
  // Opened directly, not through `create_database`, so that the tables are only those of the old
  // layout.
  auto conn = db::Connection::open(path, db::OpenMode::kCreateIfMissing);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch(kOldestLayout).ok());
  if (!extra_sql.empty()) {
    ASSERT_TRUE(conn->execute_batch(extra_sql).ok());
  }
}

TEST(VaultDatabase, MigratesTheOldestLayoutKeepingEveryRow) {
  testing::TempDir dir;
  const auto path = database_path(dir.path());
  make_old_database(path);
  auto conn = open_database(path);
  ASSERT_TRUE(conn.ok()) << conn.message();
  expect_current_layout(*conn);
  // New columns read NULL, 0 and 0 on existing rows.
  auto note = conn->prepare("SELECT tags_encrypted IS NULL, is_pinned FROM notes WHERE id = 'n1'");
  ASSERT_TRUE(note->step_row().ok());
  EXPECT_EQ(*note->get_int64(0), 1);
  EXPECT_EQ(*note->get_int64(1), 0);
  EXPECT_EQ(count(*conn, "SELECT sort_order FROM folders WHERE id = 'f1'"), 0);
  // The attachments rebuild keeps ids and contents.
  auto rows = conn->prepare("SELECT id, blob_id, size_plaintext, created_at FROM attachments ORDER BY id");
  std::vector<std::string> seen;
  while (*rows->step()) {
    // Joins the four columns into one string per row, so a single comparison covers both rows and
    // their order. The second attachment belonged to no note and had no MIME type, so this also
    // shows that NULLs don't cost a row.
    seen.push_back(*rows->get_text(0) + "/" + *rows->get_text(1) + "/" + std::to_string(*rows->get_int64(2)) + "/" +
                   std::to_string(*rows->get_int64(3)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a1/blob-a1/10/5", "a2/blob-a2/20/6"}));
}

TEST(VaultDatabase, AFailedAttachmentsRebuildLeavesTheOldTableWhole) {
  testing::TempDir dir;
  const auto path = database_path(dir.path());
  // A leftover table of that name makes the rebuild fail half-way.
  make_old_database(path, "CREATE TABLE attachments_new (x);");
  auto conn = open_database(path);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.message(), "table attachments_new already exists");

  // A plain connection, since `open_database` would try the migration again and hide the state the
  // failure left.
  auto raw = db::Connection::open(path, db::OpenMode::kMustExist);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(columns_of(*raw, "attachments").front(), "id");
  // The mark of the old layout: in the current one the second column is `name_encrypted`. Together
  // with the count of 2 it shows that the table was neither replaced nor emptied.
  EXPECT_EQ(columns_of(*raw, "attachments")[1], "note_id");
  EXPECT_EQ(count(*raw, "SELECT COUNT(*) FROM attachments"), 2);
  // The table that was in the way is left as it was too, not dropped to make room.
  EXPECT_EQ(columns_of(*raw, "attachments_new"), std::vector<std::string>{"x"});

  // Once the obstacle is gone the next open completes the migration.
  ASSERT_TRUE(raw->execute_batch("DROP TABLE attachments_new").ok());
  auto again = open_database(path);
  ASSERT_TRUE(again.ok()) << again.message();
  expect_current_layout(*again);
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM attachments"), 2);
}

TEST(VaultDatabase, ReopeningChangesNothing) {
  testing::TempDir dir;
  const auto path = database_path(dir.path());
  make_old_database(path);
  // Each call opens the file afresh and closes it on return. The first call migrates the old
  // layout and the second finds it done, so equal text means that no table was altered or rebuilt
  // again.
  auto schema = [&] {
    auto conn = open_database(path);
    auto stmt = conn->prepare("SELECT group_concat(sql, ';') FROM sqlite_master");
    EXPECT_TRUE(stmt->step_row().ok());
    return *stmt->get_text(0);
  };
  std::string first = schema();
  EXPECT_EQ(schema(), first);
}

TEST(VaultDatabase, ForeignKeysCascadeAndDetach) {
  testing::TempDir dir;
  auto conn = create_database(database_path(dir.path()));
  // SQLite by default enforces foreign keys only on connections that turn them on, so this also
  // checks the connection that `create_database` returns. Deleting 'p' takes its child 'c' along,
  // while note 'n' stays and only loses its `folder_id`.
  ASSERT_TRUE(conn->execute_batch(R"(
    INSERT INTO folders (id, parent_id, name_encrypted, created_at, updated_at) VALUES ('p', NULL, x'00', 1, 1);
    INSERT INTO folders (id, parent_id, name_encrypted, created_at, updated_at) VALUES ('c', 'p', x'00', 1, 1);
    INSERT INTO notes (id, folder_id, title_encrypted, body_blob_id, created_at, updated_at) VALUES ('n', 'p', x'00', 'b', 1, 1);
    INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES ('n', 'r', x'00', 1);
    DELETE FROM folders WHERE id = 'p';
  )").ok());
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM folders"), 0);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM notes WHERE folder_id IS NULL"), 1);
  // Until here the revision still has its note; deleting the note is what removes it.
  ASSERT_TRUE(conn->execute_batch("DELETE FROM notes").ok());
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM revisions"), 0);
}

}  // namespace
}  // namespace grix::vault
