/*
 * Reads and edits two folder trees, held in two tables, with the same code: sql() puts the chosen
 * table's name into each statement. The functions that take a vault path open a connection for
 * that one call. Siblings share a parent_id and are listed by sort_order, where gaps do no harm
 * because only the relative order counts. An insert or a plain move puts the folder last, a move
 * to an index renumbers the siblings from 0, and a swap exchanges two numbers. Both moves call
 * check_folder_move before they write, which refuses to hang a folder below itself.
 */
#include "vault/organization.h"

#include <algorithm>
#include <unordered_set>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

std::string_view table_name(FolderTable table) {
  return table == FolderTable::kNoteFolders ? "folders" : "file_folders";
}

// `pattern` with each "{table}" replaced by the table's name. Only the two fixed names above are
// ever put into SQL text; every value is a bound parameter.
std::string sql(FolderTable table, std::string_view pattern) {
  constexpr std::string_view kPlaceholder = "{table}";
  std::string out;
  out.reserve(pattern.size() + 8);
  for (std::size_t pos = 0;;) {
    const std::size_t found = pattern.find(kPlaceholder, pos);
    // When no placeholder is left, found is npos and the count is huge; substr cuts it to the rest
    // of the pattern, and the loop ends on the next line.
    out.append(pattern.substr(pos, found - pos));
    if (found == std::string_view::npos) break;
    out.append(table_name(table));
    pos = found + kPlaceholder.size();
  }
  return out;
}

Result<db::Connection> open_tree(const std::filesystem::path& dir) { return open_database(database_path(dir)); }

// The largest sort order among the children of `parent` plus 1; 1 when it cannot be read.
std::int64_t next_sort_order(db::Connection& conn, FolderTable table, const std::optional<std::string>& parent) {
  // IS, unlike =, also matches NULL, so an empty parent selects the top-level folders. With no
  // children MAX gives NULL, COALESCE makes it 0, and the first folder gets 1.
  auto stmt = conn.prepare(sql(table, "SELECT COALESCE(MAX(sort_order), 0) FROM {table} WHERE parent_id IS ?1"));
  if (!stmt.ok() || !stmt->bind_all(parent).ok() || !stmt->step_row().ok()) return 1;
  auto max = stmt->get_int64(0);
  return max.ok() ? *max + 1 : 1;
}

}  // namespace

void write_json(json::Writer& out, const Folder& folder) {
  out.begin_object();
  out.member("id", folder.id);
  out.member("parent_id", folder.parent_id);
  out.member("name", folder.name);
  out.member("sort_order", folder.sort_order);
  out.end_object();
}

Result<std::vector<Folder>> fetch_folders(FolderTable table, const std::filesystem::path& dir,
                                          const crypto::KeySet& keys) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare(sql(table, "SELECT id, parent_id, name_encrypted, sort_order FROM {table} "
                                          "ORDER BY sort_order ASC")));
  std::vector<Folder> folders;
  // Runs parallel to folders: entry i is the encrypted name of folders[i]. Both lists grow in the
  // same callback, which keeps the indexes matched.
  std::vector<Bytes> names;
  GRIX_TRY_STATUS(db::for_each_row(
      stmt, [&](std::string id, std::optional<std::string> parent_id, Bytes name, std::int64_t sort_order) {
        folders.push_back(Folder{std::move(id), std::move(parent_id), {}, sort_order});
        names.push_back(std::move(name));
      }));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A name that cannot be decrypted becomes a placeholder, so one damaged row does not fail the
    // whole listing.
    folders[i].name = decrypt_display_text(keys.vault_key(), names[i]);
  }
  return folders;
}

Result<std::string> insert_tree_folder(FolderTable table, std::string_view name,
                                       const std::optional<std::string>& parent_id, const std::filesystem::path& dir,
                                       const crypto::KeySet& keys) {
  std::string id = crypto::new_uuid_v4();
  // Encrypting comes before the database is opened, so a failure here leaves nothing to undo.
  auto name_encrypted = crypto::encrypt_data(keys.vault_key(), as_bytes(name));
  if (!name_encrypted.ok()) {
    // The two trees report the same failure differently: this one adds a prefix, the other passes
    // the error on as it is.
    if (table == FolderTable::kNoteFolders) {
      return make_error("folder name encryption failed: " + name_encrypted.message());
    }
    return name_encrypted.error();
  }
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  const std::int64_t now = unix_now();
  const std::int64_t sort_order = next_sort_order(conn, table, parent_id);
  GRIX_TRY_STATUS(conn.execute(sql(table, "INSERT INTO {table} (id, parent_id, name_encrypted, created_at, "
                                          "updated_at, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
                               id, parent_id, *name_encrypted, now, now, sort_order));
  return id;
}

// An id that matches no row deletes nothing and still counts as success.
Status remove_folder(FolderTable table, std::string_view id, const std::filesystem::path& dir) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  GRIX_TRY_STATUS(conn.execute(sql(table, "DELETE FROM {table} WHERE id = ?1"), id));
  return ok_status();
}

// Walks from the new parent up to the top level, looking for `id`. With A above B above C, moving
// A under C visits C, then B, finds A as B's parent and refuses. The caller passes its own
// connection, and nothing is written here.
Status check_folder_move(db::Connection& conn, FolderTable table, std::string_view id,
                         const std::optional<std::string>& new_parent) {
  // The top level lies below no folder, so a move there cannot close a loop.
  if (!new_parent) return ok_status();
  if (*new_parent == id) return make_error(std::string(kMoveIntoItselfText));
  GRIX_TRY_ASSIGN(db::Statement lookup, conn.prepare(sql(table, "SELECT parent_id FROM {table} WHERE id = ?1")));
  // Every folder met on the way up: meeting one twice means the links loop without reaching `id`,
  // and the walk would otherwise never end.
  std::unordered_set<std::string> seen;
  std::string current = *new_parent;
  for (;;) {
    if (!seen.insert(current).second) return make_error(std::string(kFolderLoopText));
    // One prepared statement serves the whole walk, so it must be reset before the next id is
    // bound.
    GRIX_TRY_STATUS(lookup.reset());
    GRIX_TRY_STATUS(lookup.bind_all(current));
    GRIX_TRY_ASSIGN(bool has_row, lookup.step());
    if (!has_row) return ok_status();  // not a folder: the foreign key decides
    GRIX_TRY_ASSIGN(std::optional<std::string> parent, lookup.get_optional_text(0));
    if (!parent) return ok_status();  // reached the top level
    if (*parent == id) return make_error(std::string(kMoveIntoDescendantText));
    current = std::move(*parent);
  }
}

Status reparent_folder(FolderTable table, std::string_view id, const std::optional<std::string>& new_parent,
                       const std::filesystem::path& dir) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  GRIX_TRY_STATUS(check_folder_move(conn, table, id, new_parent));
  // Read before the update. If the folder already sits under this parent, its own number is part
  // of the maximum, and it still ends up last.
  const std::int64_t sort_order = next_sort_order(conn, table, new_parent);
  GRIX_TRY_STATUS(conn.execute(sql(table, "UPDATE {table} SET parent_id = ?1, sort_order = ?2, updated_at = ?3 "
                                          "WHERE id = ?4"),
                               new_parent, sort_order, unix_now(), id));
  return ok_status();
}

// Places the folder at `index` among its new siblings, counted without the folder itself.
Status reparent_folder_at(FolderTable table, std::string_view id, const std::optional<std::string>& new_parent,
                          std::int64_t index, const std::filesystem::path& dir) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  GRIX_TRY_STATUS(check_folder_move(conn, table, id, new_parent));
  // Rolled back by the destructor unless committed: no part of the move survives a failure.
  GRIX_TRY_ASSIGN(db::Transaction transaction, db::Transaction::begin(conn, "BEGIN DEFERRED"));
  GRIX_TRY_ASSIGN(const std::int64_t moved,
                  conn.execute(sql(table, "UPDATE {table} SET parent_id = ?1, updated_at = ?2 WHERE id = ?3"),
                               new_parent, unix_now(), id));
  // An id that names no folder: like every other update of a missing row, it changes nothing
  // (renumbering the siblings around a folder that is not there would leave a gap in them).
  if (moved == 0) return ok_status();
  std::vector<std::string> siblings;
  {
    // The update above has already put the folder under the new parent, so it is left out here and
    // not listed twice. The inner block ends the statement before the rows are renumbered.
    GRIX_TRY_ASSIGN(db::Statement stmt,
                    conn.prepare(sql(table, "SELECT id FROM {table} WHERE parent_id IS ?1 AND id != ?2 "
                                            "ORDER BY sort_order ASC")));
    GRIX_TRY_STATUS(stmt.bind_all(new_parent, id));
    GRIX_TRY_STATUS(db::for_each_row(stmt, [&](std::string sibling) { siblings.push_back(std::move(sibling)); }));
  }
  const auto count = static_cast<std::int64_t>(siblings.size());
  // Out-of-range values go to the nearest end. With siblings A, B, C, index 1 gives A, X, B, C
  // numbered 0 to 3; index 9 becomes 3 and puts X last, and -1 becomes 0.
  const std::int64_t position = std::clamp<std::int64_t>(index, 0, count);
  siblings.insert(siblings.begin() + position, std::string(id));
  GRIX_TRY_ASSIGN(db::Statement renumber, conn.prepare(sql(table, "UPDATE {table} SET sort_order = ?1 WHERE id = ?2")));
  // This also numbers the moved folder, which is why the first update left its sort_order alone.
  for (std::size_t n = 0; n < siblings.size(); ++n) {
    GRIX_TRY_STATUS(renumber.bind_all(static_cast<std::int64_t>(n), siblings[n]));
    GRIX_TRY_STATUS(renumber.step());
    GRIX_TRY_STATUS(renumber.reset());
  }
  return transaction.commit();
}

// Trades places with the nearest sibling in one direction. With orders 2, 5 and 9, moving the 5 up
// finds 2, the largest number below it, and the two rows exchange 2 and 5.
Status swap_folder_order(FolderTable table, std::string_view id, std::string_view direction,
                         const std::filesystem::path& dir) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_tree(dir));
  // Both updates or neither: a half-done swap would leave two siblings with the same place.
  GRIX_TRY_ASSIGN(db::Transaction transaction, db::Transaction::begin(conn));
  std::int64_t own_order = 0;
  std::optional<std::string> parent;
  {
    GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(sql(table, "SELECT sort_order, parent_id FROM {table} "
                                                                "WHERE id = ?1")));
    GRIX_TRY_STATUS(stmt.bind_all(id));
    GRIX_TRY_STATUS(stmt.step_row());
    GRIX_TRY_ASSIGN(own_order, stmt.get_int64(0));
    GRIX_TRY_ASSIGN(parent, stmt.get_optional_text(1));
  }
  // Every other direction text counts as down.
  const bool up = direction == "up";
  std::string neighbour_id;
  std::int64_t neighbour_order = 0;
  {
    auto stmt = conn.prepare(sql(table, up ? "SELECT id, sort_order FROM {table} WHERE parent_id IS ?1 AND "
                                             "sort_order < ?2 ORDER BY sort_order DESC LIMIT 1"
                                           : "SELECT id, sort_order FROM {table} WHERE parent_id IS ?1 AND "
                                             "sort_order > ?2 ORDER BY sort_order ASC LIMIT 1"));
    // Trouble in finding a neighbour is treated like having none. Nothing has been written yet, so
    // leaving without a commit loses nothing.
    if (!stmt.ok() || !stmt->bind_all(parent, own_order).ok()) return ok_status();
    auto has_row = stmt->step();
    if (!has_row.ok() || !*has_row) return ok_status();  // first or last already: nothing to do
    auto other_id = stmt->get_text(0);
    auto other_order = stmt->get_int64(1);
    if (!other_id.ok() || !other_order.ok()) return ok_status();
    neighbour_id = std::move(other_id).value();
    neighbour_order = *other_order;
  }
  const std::string update = sql(table, "UPDATE {table} SET sort_order = ?1 WHERE id = ?2");
  // Both numbers were read before this first write, so the second update still has the folder's
  // old place to hand over.
  GRIX_TRY_STATUS(conn.execute(update, neighbour_order, id));
  GRIX_TRY_STATUS(conn.execute(update, own_order, neighbour_id));
  return transaction.commit();
}

}  // namespace grix::vault
