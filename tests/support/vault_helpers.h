#pragma once

#include <filesystem>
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

inline std::int64_t query_int(const std::filesystem::path& dir, const std::string& sql) {
  auto conn = db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist);
  if (!conn.ok()) throw std::runtime_error(conn.message());
  auto stmt = conn->prepare(sql);
  if (!stmt.ok() || !stmt->step_row().ok()) throw std::runtime_error("query failed: " + sql);
  return *stmt->get_int64(0);
}

}  // namespace grix::testing
