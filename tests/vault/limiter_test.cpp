/*
 * Drives the failed-attempt limiter by writing fail_count and last_attempt straight into the
 * rate_limit row and then checking what the gate, the status report and the record and reset calls
 * make of them. The fixture creates a real vault in a temporary folder for each test. Ages are
 * counted back from the test environment's clock, which lets the remaining wait be checked to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/vault_helpers.h"
#include "vault/creation.h"
#include "vault/limiter.h"

namespace grix::vault {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string wait_text(int seconds) {
  return "Too many failed attempts. Wait " + std::to_string(seconds) + " second" + (seconds == 1 ? "" : "s") +
         " before trying again.";
}

class Limiter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initialize_vault("pw", temp.path(), test_env.env).ok()); }

  void set_counter(std::int64_t fail_count, std::int64_t last_attempt) {
    testing::run_sql(temp.path(), "UPDATE rate_limit SET fail_count = " + std::to_string(fail_count) +
                                      ", last_attempt = " + std::to_string(last_attempt) + " WHERE id = 1");
  }
  // Folds the gate's answer into one string, "pass" or the refusal text, so that a table of cases
  // can compare it directly. The connection is opened anew on each call, after set_counter has
  // written the row.
  std::string gate(AttemptForm form) {
    auto conn = open_database(database_path(temp.path()));
    auto status = check_rate_limit(*conn, form, test_env.now());
    return status.ok() ? "pass" : status.message();
  }

  testing::TempDir temp;
  testing::VaultTestEnv test_env;
};

TEST_F(Limiter, GateFollowsTheWaitBands) {
  struct Case {
    std::int64_t fail_count;
    std::int64_t ago_ms;  // how long ago the last failure was; negative: in the future
    AttemptForm form;
    std::string expected;
  };
  const auto P = AttemptForm::kPassword;
  const auto R = AttemptForm::kRecovery;
  const std::string hard(kHardLockText);
  // The bands these cases pin down: 5 to 9 failures wait 5 s, 10 to 19 wait 30 s, 20 to 49 wait
  // 300 s. At 50 the password form is refused however old the failure is, while the recovery form
  // still only waits 300 s. Part seconds round up: 5 failures 3999 ms ago leave 1001 ms, shown as
  // 2 seconds.
  const std::vector<Case> cases = {
      {0, 0, P, "pass"},
      {4, 1, P, "pass"},
      {5, 1, P, wait_text(5)},
      {5, 4000, P, wait_text(1)},   // exactly 1000 ms left: singular
      {5, 3999, P, wait_text(2)},   // 1001 ms left
      {5, 5000, P, "pass"},
      {9, 0, P, wait_text(5)},
      {10, 0, P, wait_text(30)},
      {19, 29000, P, wait_text(1)},
      {20, 0, P, wait_text(300)},
      {49, 1, P, wait_text(300)},
      {50, 10'000'000, P, hard},
      {50, 0, R, wait_text(300)},
      {50, 300000, R, "pass"},
      {5, -31'536'000'000, P, wait_text(5)},  // clock set back a year: no year-long lock-out
  };
  for (const auto& c : cases) {
    set_counter(c.fail_count, test_env.now() - c.ago_ms);
    EXPECT_EQ(gate(c.form), c.expected) << "fail_count " << c.fail_count << ", " << c.ago_ms << " ms ago";
  }
}

TEST_F(Limiter, ExtremeStoredValuesNeitherOverflowNorLockForever) {
  // With kMin stored, a plain now - last would exceed the int64 range. Passing or the ordinary 5
  // second wait are both accepted here; a longer wait or the hard lock is not.
  for (std::int64_t last : {kMin, kMin + 1, kMax, std::int64_t{-1}}) {
    set_counter(7, last);
    std::string result = gate(AttemptForm::kPassword);
    EXPECT_TRUE(result == "pass" || result == wait_text(5)) << last << ": " << result;
  }
  set_counter(kMax, 0);
  EXPECT_EQ(gate(AttemptForm::kPassword), std::string(kHardLockText));
  auto conn = open_database(database_path(temp.path()));
  // The count has to stay at kMax. In SQLite an integer addition that overflows turns into a
  // floating point value, so a bare fail_count + 1 would not keep it.
  ASSERT_TRUE(record_failed_attempt(*conn, test_env.now()).ok());
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT fail_count FROM rate_limit"), kMax);
}

TEST_F(Limiter, StatusReportsWhatThePasswordFormWouldDo) {
  // Seven failures fall in the 5 s band, so 2500 ms are left and are reported rounded up as 3.
  set_counter(7, test_env.now() - 2500);
  auto status = read_rate_limit_status(temp.path(), test_env.env);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(json::to_text(*status), R"({"fail_count":7,"locked":true,"remaining_seconds":3})");

  // The hard lock has no end to count down to: remaining_seconds is the largest int64, even 10,000
  // s after the last failure.
  set_counter(50, test_env.now() - 10'000'000);
  EXPECT_EQ(json::to_text(*read_rate_limit_status(temp.path(), test_env.env)),
            R"({"fail_count":50,"locked":true,"remaining_seconds":9223372036854775807})");

  set_counter(7, test_env.now() - 5000);
  EXPECT_EQ(json::to_text(*read_rate_limit_status(temp.path(), test_env.env)),
            R"({"fail_count":7,"locked":false,"remaining_seconds":0})");
}

TEST_F(Limiter, RecordAndResetUpdateTheCounter) {
  auto conn = open_database(database_path(temp.path()));
  ASSERT_TRUE(record_failed_attempt(*conn, 1234).ok());
  ASSERT_TRUE(record_failed_attempt(*conn, 5678).ok());
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT fail_count FROM rate_limit"), 2);
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT last_attempt FROM rate_limit"), 5678);
  ASSERT_TRUE(reset_rate_limit(*conn).ok());
  EXPECT_EQ(testing::query_int(temp.path(), "SELECT fail_count + last_attempt FROM rate_limit"), 0);
}

TEST(LimiterStatus, MissingVaultIsAnErrorAndStaysMissing) {
  testing::TempDir temp;
  auto status = read_rate_limit_status(temp.path());
  ASSERT_FALSE(status.ok());
  // Asking for the status must not leave a new database file behind as a side effect of opening
  // it.
  EXPECT_FALSE(std::filesystem::exists(database_path(temp.path())));
}

}  // namespace
}  // namespace grix::vault
