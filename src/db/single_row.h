// Single-row lookups with text parameters, shared by the notes, tags, revisions, templates and files.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "util/bytes.h"
#include "util/result.h"

namespace grix::db {

// Binds `params` as text to ?1, ?2, ...; a count that differs from the statement's parameter count
// fails with "Wrong number of parameters passed to query. Got {given}, needed {wanted}".
Status bind_text_params(db::Statement& stmt, std::initializer_list<std::string_view> params);

// Binds `params`, steps once and returns column 0 of the first row as text. No row gives
// "Query returned no rows"; a NULL or non-text column 0 gives the column-type error.
Result<std::string> query_text_column(db::Statement& stmt, std::initializer_list<std::string_view> params);

// As query_text_column, for a BLOB-or-NULL column 0: none for NULL, the bytes for a blob; a text,
// integer or real value gives the column-type error.
Result<std::optional<Bytes>> query_optional_blob_column(db::Statement& stmt,
                                                        std::initializer_list<std::string_view> params);

}  // namespace grix::db
