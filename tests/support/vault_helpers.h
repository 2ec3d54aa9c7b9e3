/*
 * Helpers that look at a vault's database and blob folder from outside, with no session or key.
 * Each opens its own connection to a database that must already exist and throws when that fails,
 * so a broken setup stops the test. The blob check builds the expected file paths in SQL and
 * compares them with the files found on disk.
 */
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "db/sqlite.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::testing {

// Runs `sql` on the vault database directly, as another program would.
inline void run_sql(const std::filesystem::path& dir, const std::string& sql) {
  auto conn = db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist);
  if (!conn.ok()) throw std::runtime_error(conn.message());
  auto status = conn->execute_batch(sql);
  if (!status.ok()) throw std::runtime_error(status.message());
}

// Steps once and returns the first column of that row; later rows are not read.
inline std::int64_t query_int(const std::filesystem::path& dir, const std::string& sql) {
  auto conn = db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist);
  if (!conn.ok()) throw std::runtime_error(conn.message());
  auto stmt = conn->prepare(sql);
  if (!stmt.ok() || !stmt->step_row().ok()) throw std::runtime_error("query failed: " + sql);
  return *stmt->get_int64(0);
}

// The files below "blobs" that no row of the database references, as paths relative to the vault
// folder ("blobs/<id>.bin", "blobs/revisions/<note id>/<id>.bin").
inline std::set<std::string> unreferenced_blob_files(const std::filesystem::path& dir) {
  auto conn = db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist);
  if (!conn.ok()) throw std::runtime_error(conn.message());
  std::set<std::string> referenced;
  for (const char* sql : {"SELECT 'blobs/' || body_blob_id || '.bin' FROM notes",
                          "SELECT 'blobs/' || body_blob_id || '.bin' FROM note_templates",
                          "SELECT 'blobs/' || blob_id || '.bin' FROM attachments",
                          "SELECT 'blobs/revisions/' || note_id || '/' || blob_id || '.bin' FROM revisions"}) {
    auto stmt = conn->prepare(sql);
    if (!stmt.ok()) throw std::runtime_error(stmt.message());
    while (*stmt->step()) referenced.insert(*stmt->get_text(0));
  }
  std::set<std::string> unreferenced;
  // This iterator is given no error_code, so a missing blobs folder throws instead of passing as
  // empty.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(vault::blobs_dir(dir))) {
    if (!entry.is_regular_file()) continue;
    // generic_string() gives forward slashes on every platform; the paths must match the text
    // built in SQL above character by character.
    const std::string path = std::filesystem::relative(entry.path(), dir).generic_string();
    if (referenced.count(path) == 0) unreferenced.insert(path);
  }
  return unreferenced;
}

}  // namespace grix::testing
