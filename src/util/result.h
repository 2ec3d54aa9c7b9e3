// Errors as values. Every fallible operation returns a Result<T> (or Status, its void form) that
// carries either the value or the display text of the error. The text is what the page shows the
// user, so it is passed on unchanged unless a caller deliberately wraps it.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace grix {

struct Error {
  std::string message;
  // The OS error number when the error is an OS error (util/os_error.h), else 0: a caller that
  // treats one failure differently (a missing file) asks here instead of reading errno, which
  // anything called since the failure may have changed.
  int os_code = 0;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {}       // NOLINT(implicit)
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {} // NOLINT(implicit)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {} // NOLINT(implicit)
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {} // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {} // NOLINT(implicit)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(failed_); return error_; }
  const std::string& message() const { return error().message; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace grix

// Returns the error of `expr` from the enclosing function when it failed.
#define GRIX_TRY_STATUS(expr)                       \
  do {                                              \
    auto grix_try_result_ = (expr);                 \
    if (!grix_try_result_.ok()) return grix_try_result_.error(); \
  } while (0)

#define GRIX_CONCAT_INNER(a, b) a##b
#define GRIX_CONCAT(a, b) GRIX_CONCAT_INNER(a, b)
// Declares `lhs` from the value of `expr`, or returns its error from the enclosing function.
#define GRIX_TRY_ASSIGN(lhs, expr) GRIX_TRY_ASSIGN_IMPL(GRIX_CONCAT(grix_try_, __LINE__), lhs, expr)
#define GRIX_TRY_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                         \
  if (!tmp.ok()) return tmp.error();         \
  lhs = std::move(tmp).value()
