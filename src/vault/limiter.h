// The failed-attempt limiter: a counter in the database that imposes growing waits after
// repeated wrong passwords or phrases, and a hard lock for passwords after 50.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/sqlite.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::vault {

enum class AttemptForm {
  kPassword,  // refused outright from 50 failures on (hard lock)
  kRecovery,  // never hard-locked: the recovery phrase is the way out of the hard lock
};

inline constexpr std::string_view kHardLockText = "Hard lock \xe2\x80\x94 recovery key required";

struct RateLimitStatus {
  std::int64_t fail_count = 0;
  bool locked = false;
  std::int64_t remaining_seconds = 0;
};

// {"fail_count":N,"locked":B,"remaining_seconds":N}
void write_json(json::Writer& out, const RateLimitStatus& status);

// Fails with the hard-lock text, the wait text ("Too many failed attempts. Wait N second(s)
// before trying again.") or a database error when an attempt may not be made now.
Status check_rate_limit(db::Connection& conn, AttemptForm form, std::int64_t now_ms);

Status record_failed_attempt(db::Connection& conn, std::int64_t now_ms);
Status reset_rate_limit(db::Connection& conn);

// The limiter's state for the page (password form). Never writes; never creates a database.
Result<RateLimitStatus> read_rate_limit_status(const std::filesystem::path& dir, const Env& env = Env::system());

}  // namespace grix::vault
