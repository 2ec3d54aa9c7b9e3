// A thin RAII layer over the SQLite C interface. Errors carry SQLite's own message, which is what
// the page shows; a single-row query that finds nothing fails with "Query returned no rows".
// Column readers are strict: a value of another storage class is an error of that row.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::db {

inline constexpr std::string_view kNoRowsText = "Query returned no rows";

class Connection;

// The C++ types a column reads into, each with the one storage class it accepts: std::int64_t an
// INTEGER, std::string a TEXT, Bytes a BLOB; std::optional of one of them also takes NULL (none).
template <class T>
concept ColumnType = std::same_as<T, std::int64_t> || std::same_as<T, std::string> || std::same_as<T, Bytes> ||
                     std::same_as<T, std::optional<std::int64_t>> ||
                     std::same_as<T, std::optional<std::string>> || std::same_as<T, std::optional<Bytes>>;

class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Status bind(int index, std::string_view text);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, ByteView blob);
  Status bind(int index, const Bytes& blob) { return bind(index, ByteView(blob)); }
  Status bind(int index, std::nullptr_t);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status.ok() ? (status = bind(++index, args), 0) : 0), ...);
    return status;
  }

  // true: a row is ready; false: the statement is done.
  Result<bool> step();
  // Steps once and fails with "Query returned no rows" when there is no row.
  Status step_row();
  Status reset();

  int column_type(int col) const;
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  Result<std::int64_t> get_int64(int col) const;
  Result<std::string> get_text(int col) const;
  Result<Bytes> get_blob(int col) const;
  Result<std::optional<std::string>> get_optional_text(int col) const;
  Result<std::optional<Bytes>> get_optional_blob(int col) const;

  // Column `col` of the current row as T, with the errors of the readers above.
  template <ColumnType T>
  Result<T> column(int col) const {
    if constexpr (std::same_as<T, std::int64_t>) {
      return get_int64(col);
    } else if constexpr (std::same_as<T, std::string>) {
      return get_text(col);
    } else if constexpr (std::same_as<T, Bytes>) {
      return get_blob(col);
    } else {
      if (is_null(col)) return T();
      GRIX_TRY_ASSIGN(typename T::value_type value, column<typename T::value_type>(col));
      return T(std::move(value));
    }
  }

  // Reads columns 0, 1, ... of the current row into `out...`, each by its type; stops at the first
  // column that does not read (the destinations from there on keep their values) with its error.
  template <ColumnType... Ts>
  Status read(Ts&... out) const {
    int col = 0;
    Status status;
    const auto read_next = [&](auto& value) {
      if (status.ok()) status = read_into(col, value);
      ++col;
    };
    (read_next(out), ...);
    return status;
  }

  // The current row's columns 0, 1, ... as a tuple of the types given.
  template <ColumnType... Ts>
  Result<std::tuple<Ts...>> row() const {
    std::tuple<Ts...> values;
    GRIX_TRY_STATUS(std::apply([this](Ts&... value) { return read(value...); }, values));
    return values;
  }

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error error_here() const;
  Error type_error(int col) const;

  template <ColumnType T>
  Status read_into(int col, T& out) const {
    GRIX_TRY_ASSIGN(out, column<T>(col));
    return ok_status();
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

enum class OpenMode {
  kCreateIfMissing,  // only vault creation opens this way
  kMustExist,        // every other open: a missing database is an error, never a new empty file
};

class Connection {
 public:
  // Opens read-write with URI names and no per-connection mutex; the caller owns the connection.
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters.
  Status execute_batch(std::string_view sql);

  Result<Statement> prepare(std::string_view sql);

  // Prepares, binds and runs a statement that returns no rows; gives the number of changed rows.
  template <class... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    GRIX_TRY_ASSIGN(Statement stmt, prepare(sql));
    GRIX_TRY_STATUS(stmt.bind_all(args...));
    GRIX_TRY_STATUS(stmt.step());
    return changes();
  }

  std::int64_t changes() const;
  Error last_error() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// An explicit transaction that rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, std::string_view begin_sql = "BEGIN IMMEDIATE");
  Transaction(Transaction&& other) noexcept : conn_(other.conn_), open_(other.open_) { other.open_ = false; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn), open_(true) {}
  Connection* conn_;
  bool open_;
};

}  // namespace grix::db
