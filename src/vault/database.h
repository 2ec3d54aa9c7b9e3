// The vault database: opening, schema and migrations.
#pragma once

#include <filesystem>
#include <string>

#include "db/sqlite.h"
#include "util/result.h"
#include "vault/session.h"

namespace grix::vault {

// Opens an existing vault database for one operation: 5 s busy timeout, foreign keys on, temporary
// storage in memory, migrations applied. A missing file is an error (SQLite's own text); it is
// never created here, so a failed read can never leave an empty "grix.db" that would block the
// creation of a vault. A database file, or a name of its journal files ("-journal", "-wal",
// "-shm"), that is a symbolic link is refused, nothing opened: "grix.db in the vault folder is a
// symbolic link". The caller owns the connection.
Result<db::Connection> open_database(const std::filesystem::path& path);

// The database of the vault a command has unlocked (its folder's "grix.db"), by the rules above.
Result<db::Connection> open_database(const Session& session);

// As open_database, but creates the file (its folder must exist). Only vault creation uses it.
Result<db::Connection> create_database(const std::filesystem::path& path);

// Brings a database of any earlier layout to the current one. Idempotent.
Status run_migrations(db::Connection& conn);

// The first row of "PRAGMA integrity_check": exactly "ok" for a healthy database.
Result<std::string> run_integrity_check(db::Connection& conn);

}  // namespace grix::vault
