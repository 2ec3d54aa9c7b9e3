// Reading every row of a statement without writing the stepping loop by hand.
//
// A row function takes either the statement itself (`const Statement&`, to read the columns its own
// way) or the row's columns as its parameters, by type and in column order:
//   db::for_each_row(stmt, [&](std::int64_t id, std::string blob_id) { ... });
// The columns are read as Statement::column reads them, strictly: a value of another storage class
// fails the row with the column-type error before the function runs. A row function returns
// nothing or a Status (for_each_row), or the value to keep, plain or as a Result (collect_rows); an
// error, of a step, a column or the function, ends the walk and is returned.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace grix::db {
namespace rows_detail {

template <class R>
struct Unwrapped {
  using type = R;
};
template <class T>
struct Unwrapped<Result<T>> {
  using type = T;
};

// The parameter types of a lambda, function object or function pointer, without references.
template <class Fn>
struct Parameters : Parameters<decltype(&Fn::operator())> {};
template <class C, class R, class... A>
struct Parameters<R (C::*)(A...) const> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct Parameters<R (C::*)(A...)> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct Parameters<R (*)(A...)> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
};

template <class Tuple>
struct TupleRow;
template <class... Ts>
struct TupleRow<std::tuple<Ts...>> {
  static Result<std::tuple<Ts...>> read(const Statement& stmt) { return stmt.row<Ts...>(); }
};

template <class Fn>
constexpr bool kTakesStatement = std::is_invocable_v<Fn&, const Statement&>;

template <class Fn, bool = kTakesStatement<Fn>>
struct RowCall {
  using output = std::invoke_result_t<Fn&, const Statement&>;
};
template <class Fn>
struct RowCall<Fn, false> {
  using output = decltype(std::apply(std::declval<Fn&>(), std::declval<typename Parameters<Fn>::type>()));
};

// What a row function keeps of one row (void when it keeps nothing).
template <class Fn>
using RowValue = typename Unwrapped<typename RowCall<std::remove_cvref_t<Fn>>::output>::type;

// Calls `fn` on the current row of `stmt`.
template <class Fn>
Result<RowValue<Fn>> call_on_row(const Statement& stmt, Fn& fn) {
  using Output = typename RowCall<Fn>::output;
  const auto call = [&fn]<class... A>(A&&... args) -> Result<RowValue<Fn>> {
    if constexpr (std::is_void_v<Output>) {
      std::invoke(fn, std::forward<A>(args)...);
      return ok_status();
    } else {
      return std::invoke(fn, std::forward<A>(args)...);
    }
  };
  if constexpr (kTakesStatement<Fn>) {
    return call(stmt);
  } else {
    auto columns = TupleRow<typename Parameters<Fn>::type>::read(stmt);
    if (!columns.ok()) return columns.error();
    return std::apply(call, std::move(columns).value());
  }
}

}  // namespace rows_detail

// Steps through every row, calling `visit` on each.
template <class Visit>
Status for_each_row(Statement& stmt, Visit&& visit) {
  static_assert(std::is_void_v<rows_detail::RowValue<Visit>>, "for_each_row: the visitor returns nothing or a Status");
  for (;;) {
    GRIX_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return ok_status();
    GRIX_TRY_STATUS(rows_detail::call_on_row(stmt, visit));
  }
}

// The value `read` gives for each row, in row order.
template <class Read>
Result<std::vector<rows_detail::RowValue<Read>>> collect_rows(Statement& stmt, Read&& read) {
  using Row = rows_detail::RowValue<Read>;
  static_assert(!std::is_void_v<Row>, "collect_rows: the row function returns the value to keep");
  std::vector<Row> rows;
  for (;;) {
    GRIX_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return rows;
    GRIX_TRY_ASSIGN(Row row, rows_detail::call_on_row(stmt, read));
    rows.push_back(std::move(row));
  }
}

// Every row as a tuple of the column types given.
template <ColumnType... Ts>
Result<std::vector<std::tuple<Ts...>>> collect_rows(Statement& stmt) {
  return collect_rows(stmt, [](const Statement& row) { return row.row<Ts...>(); });
}

}  // namespace grix::db
