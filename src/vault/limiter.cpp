/*
 * Turns a failure count and the time of the last failure, both kept in row 1 of rate_limit, into a
 * wait. check_rate_limit gives the verdict for one attempt, and read_rate_limit_status reports the
 * same state without writing. The wait runs from the time record_failed_attempt stored, and
 * reset_rate_limit ends both the wait and the hard lock.
 */
#include "vault/limiter.h"

#include <cmath>
#include <limits>

#include "vault/database.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

constexpr std::int64_t kHardLockFailures = 50;

struct Counter {
  std::int64_t fail_count;
  std::int64_t last_attempt;
};

Result<Counter> read_counter(db::Connection& conn) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT fail_count, last_attempt FROM rate_limit WHERE id = 1"));
  GRIX_TRY_STATUS(stmt.step_row());
  GRIX_TRY_ASSIGN(std::int64_t fail_count, stmt.get_int64(0));
  GRIX_TRY_ASSIGN(std::int64_t last_attempt, stmt.get_int64(1));
  return Counter{fail_count, last_attempt};
}

// The fourth failure still costs nothing, the fifth brings 5 seconds, the tenth 30 seconds, and
// from the twentieth on it is 5 minutes.
std::int64_t wait_ms_for(std::int64_t fail_count) {
  if (fail_count < 5) return 0;
  if (fail_count < 10) return 5000;
  if (fail_count < 20) return 30000;
  return 300000;
}

// Milliseconds still to wait, or 0. A last attempt in the future (the clock was set back) counts
// as "just now", so a changed clock can never lock the user out for longer than one band's wait.
std::int64_t remaining_ms(const Counter& counter, std::int64_t now_ms) {
  const std::int64_t wait = wait_ms_for(counter.fail_count);
  if (wait == 0) return 0;
  std::int64_t elapsed = 0;
  if (now_ms > counter.last_attempt) {
    // Saturating subtraction: both values come from the database and may be anything.
    if (counter.last_attempt < 0 && now_ms > std::numeric_limits<std::int64_t>::max() + counter.last_attempt) {
      // The true difference would not fit in 64 bits, and signed overflow is undefined. The
      // largest value exceeds every wait, so the result is 0.
      elapsed = std::numeric_limits<std::int64_t>::max();
    } else {
      elapsed = now_ms - counter.last_attempt;
    }
  }
  return elapsed >= wait ? 0 : wait - elapsed;
}

// Rounds up, so 1 ms left reads as 1 second, and 4200 ms as 5; a running wait is not shown as 0.
std::int64_t ceil_seconds(std::int64_t ms) {
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(ms) / 1000.0));
}

}  // namespace

void write_json(json::Writer& out, const RateLimitStatus& status) {
  out.begin_object();
  out.member("fail_count", status.fail_count);
  out.member("locked", status.locked);
  out.member("remaining_seconds", status.remaining_seconds);
  out.end_object();
}

Status check_rate_limit(db::Connection& conn, AttemptForm form, std::int64_t now_ms) {
  GRIX_TRY_ASSIGN(Counter counter, read_counter(conn));
  // The recovery form skips this test but still serves the 5-minute wait below.
  if (form == AttemptForm::kPassword && counter.fail_count >= kHardLockFailures) {
    return make_error(std::string(kHardLockText));
  }
  const std::int64_t remaining = remaining_ms(counter, now_ms);
  if (remaining <= 0) return ok_status();
  const std::int64_t n = ceil_seconds(remaining);
  return make_error("Too many failed attempts. Wait " + std::to_string(n) + " second" + (n == 1 ? "" : "s") +
                    " before trying again.");
}

Status record_failed_attempt(db::Connection& conn, std::int64_t now_ms) {
  // The CASE holds the count at the 64-bit maximum, where SQLite would otherwise turn the sum into
  // a floating-point number.
  GRIX_TRY_STATUS(
      conn.execute("UPDATE rate_limit SET fail_count = CASE WHEN fail_count < 9223372036854775807 "
                   "THEN fail_count + 1 ELSE fail_count END, last_attempt = ?1 WHERE id = 1",
                   now_ms));
  return ok_status();
}

Status reset_rate_limit(db::Connection& conn) {
  GRIX_TRY_STATUS(conn.execute("UPDATE rate_limit SET fail_count = 0, last_attempt = 0 WHERE id = 1"));
  return ok_status();
}

Result<RateLimitStatus> read_rate_limit_status(const std::filesystem::path& dir, const Env& env) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_database(database_path(dir)));
  GRIX_TRY_ASSIGN(Counter counter, read_counter(conn));
  if (counter.fail_count >= kHardLockFailures) {
    // No wait ends a hard lock, so the largest number stands in for the seconds left.
    return RateLimitStatus{counter.fail_count, true, std::numeric_limits<std::int64_t>::max()};
  }
  const std::int64_t remaining = remaining_ms(counter, env.now_ms());
  if (remaining <= 0) return RateLimitStatus{counter.fail_count, false, 0};
  return RateLimitStatus{counter.fail_count, true, ceil_seconds(remaining)};
}

}  // namespace grix::vault
