/*
 * Turns the SQLite C calls into owned handles and Result values. A Connection prepares Statements;
 * each takes its values through bind, moves with step, and has its columns read while a row is
 * current. Failures pass through one helper that copies SQLite's message into an Error at once,
 * because the next call on the same handle can replace it. A Transaction runs its begin, commit
 * and rollback as plain SQL on a Connection that it only points to, so that Connection must
 * outlive it and stay at the same address.
 */
#include "db/sqlite.h"

namespace grix::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Without a handle, or with an empty message on it, the generic text for `rc` is used.
Error sqlite_error(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  if (msg == nullptr || *msg == '\0') msg = sqlite3_errstr(rc);
  return make_error(msg);
}

}  // namespace

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old statement is finalized before its pointer is overwritten, or it would leak.
    // Finalizing null does nothing, so a moved-from target works too.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Error Statement::error_here() const { return sqlite_error(db_, sqlite3_errcode(db_)); }

// A NULL in column 1 called title gives "Invalid column type Null at index: 1, name: title".
Error Statement::type_error(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return make_error(std::string("Invalid column type ") + type_name(column_type(col)) + " at index: " +
                    std::to_string(col) + ", name: " + (name ? name : ""));
}

Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return error_here();
  return ok_status();
}

Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // before step. Parameters count from 1, columns from 0.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return error_here();
  }
  return ok_status();
}

Status Statement::bind(int index, ByteView blob) {
  // A zero-length blob must stay a BLOB, not become NULL: pass a non-null pointer.
  static const std::uint8_t kEmpty = 0;
  const void* data = blob.empty() ? &kEmpty : blob.data();
  if (sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT) != SQLITE_OK) return error_here();
  return ok_status();
}

Status Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return error_here();
  return ok_status();
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_, rc);
}

Status Statement::step_row() {
  GRIX_TRY_ASSIGN(bool has_row, step());
  if (!has_row) return make_error(std::string(kNoRowsText));
  return ok_status();
}

// SQLite repeats the error of a failed step here, so an error may belong to the previous run. The
// bindings are cleared either way and must be bound again.
Status Statement::reset() {
  sqlite3_clear_bindings(stmt_);
  if (sqlite3_reset(stmt_) != SQLITE_OK) return error_here();
  return ok_status();
}

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }

Result<std::int64_t> Statement::get_int64(int col) const {
  // The type is checked before the value is fetched because SQLite would convert silently: the
  // text '12' would read as 12.
  if (column_type(col) != SQLITE_INTEGER) return type_error(col);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::string> Statement::get_text(int col) const {
  if (column_type(col) != SQLITE_TEXT) return type_error(col);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The size is asked for after the text, since fetching the text can convert the value and change
  // its byte count.
  int size = sqlite3_column_bytes(stmt_, col);
  return std::string(data ? data : "", static_cast<std::size_t>(size));
}

Result<Bytes> Statement::get_blob(int col) const {
  if (column_type(col) != SQLITE_BLOB) return type_error(col);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  int size = sqlite3_column_bytes(stmt_, col);
  // SQLite gives a null pointer for a zero-length blob; that is an empty value here, not an error.
  if (data == nullptr || size <= 0) return Bytes{};
  return Bytes(data, data + size);
}

Result<std::optional<std::string>> Statement::get_optional_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  GRIX_TRY_ASSIGN(std::string v, get_text(col));
  return std::optional<std::string>(std::move(v));
}

Result<std::optional<Bytes>> Statement::get_optional_blob(int col) const {
  if (is_null(col)) return std::optional<Bytes>();
  GRIX_TRY_ASSIGN(Bytes v, get_blob(col));
  return std::optional<Bytes>(std::move(v));
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::kCreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = sqlite_error(db, rc);
    // A failed open can still leave a handle that needs closing, and its message must be read
    // first.
    sqlite3_close_v2(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

// With statements still alive, close_v2 puts off the real close until the last one is finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return ok_status();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in `sql` is compiled; the null tail pointer drops the position of
  // anything after it.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_error(db_, rc);
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
Error Connection::last_error() const { return sqlite_error(db_, sqlite3_errcode(db_)); }

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, std::string_view begin_sql) {
  GRIX_TRY_STATUS(conn.execute_batch(begin_sql));
  return Transaction(conn);
}

Transaction::~Transaction() {
  if (open_) (void)conn_->execute_batch("ROLLBACK");
}

Status Transaction::commit() {
  GRIX_TRY_STATUS(conn_->execute_batch("COMMIT"));
  // Reached only when COMMIT succeeded; after a failed one `open_` stays true and the destructor
  // rolls back.
  open_ = false;
  return ok_status();
}

}  // namespace grix::db
