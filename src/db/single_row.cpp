/*
 * Runs a query with text parameters and reads column 0 of one row. Each query function binds,
 * steps, then reads, and returns the first error it meets.
 */
#include "db/single_row.h"

namespace grix::db {

Status bind_text_params(db::Statement& stmt, std::initializer_list<std::string_view> params) {
  // Checked up front because SQLite treats an unbound parameter as NULL, so a short list would run
  // and give misleading results.
  const int wanted = sqlite3_bind_parameter_count(stmt.raw());
  if (static_cast<std::size_t>(wanted) != params.size()) {
    return make_error("Wrong number of parameters passed to query. Got " + std::to_string(params.size()) +
                      ", needed " + std::to_string(wanted));
  }
  int index = 0;
  // SQLite numbers parameters from 1, hence the increment before use.
  for (std::string_view param : params) GRIX_TRY_STATUS(stmt.bind(++index, param));
  return ok_status();
}

Result<std::string> query_text_column(db::Statement& stmt, std::initializer_list<std::string_view> params) {
  GRIX_TRY_STATUS(bind_text_params(stmt, params));
  GRIX_TRY_STATUS(stmt.step_row());
  return stmt.get_text(0);
}

Result<std::optional<Bytes>> query_optional_blob_column(db::Statement& stmt,
                                                        std::initializer_list<std::string_view> params) {
  GRIX_TRY_STATUS(bind_text_params(stmt, params));
  GRIX_TRY_STATUS(stmt.step_row());
  return stmt.get_optional_blob(0);
}

}  // namespace grix::db
