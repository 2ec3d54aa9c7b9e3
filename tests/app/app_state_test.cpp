/*
 * Checks the shared state that commands draw on: the vault path and the session keys are set and
 * cleared separately, and a session needs both. The tests drive one AppState through its setters
 * and read it back directly or through require_unlocked and current_vault_path. Time comes from
 * the test environment's clock, so the expected times are exact.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include "support/app_fixtures.h"
#include "support/temp_dir.h"

namespace grix::app {
namespace {

// Repeats one byte through the whole set, so sets made from different fill values compare unequal
// and a test can tell which one it got back.
crypto::KeySet key_set(std::uint8_t fill) {
  std::array<std::uint8_t, crypto::KeySet::kSize> bytes{};
  bytes.fill(fill);
  return crypto::KeySet(bytes);
}

// The order of the members matters: the environment is built from the temporary folder's path and
// the state from the environment. GoogleTest makes a new fixture for each test, so no keys or path
// carry over.
class AppStateTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  AppState state{test_env.env()};
};

TEST_F(AppStateTest, StartsLockedWithoutAPathAndWithTheStartSwitches) {
  EXPECT_FALSE(state.vault_path());
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_EQ(state.auto_lock_minutes(), 0u);
  EXPECT_TRUE(state.quick_capture_enabled());
  EXPECT_TRUE(state.tray_enabled());
  EXPECT_FALSE(state.capture_protection());
  EXPECT_EQ(state.last_activity(), test_env.clock->monotonic_now());
}

// Walks through all four combinations of keys and path. With neither present the answer is the
// locked error, which shows that the keys are tested first.
TEST_F(AppStateTest, RequireUnlockedTestsKeysBeforeThePath) {
  EXPECT_EQ(require_unlocked(state).message(), "vault is locked");  // neither
  state.set_vault_path("/v");
  EXPECT_EQ(require_unlocked(state).message(), "vault is locked");  // path only
  state.clear_vault_path();
  state.set_session_keys(key_set(7));
  EXPECT_EQ(require_unlocked(state).message(), "vault path not set");  // keys only
  state.set_vault_path("/v");
  auto session = require_unlocked(state);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->keys, key_set(7));
  EXPECT_EQ(session->dir, fs::path("/v"));
}

TEST_F(AppStateTest, CurrentVaultPathWorksWhileLocked) {
  EXPECT_EQ(current_vault_path(state).message(), "Vault not initialized");
  state.set_vault_path("/v");
  EXPECT_EQ(*current_vault_path(state), fs::path("/v"));
  state.set_session_keys(key_set(1));
  // The result tells whether there were keys to clear: true here, and false when the call is
  // repeated on a locked state.
  EXPECT_TRUE(state.clear_session_keys());
  EXPECT_EQ(*current_vault_path(state), fs::path("/v"));  // a lock keeps the path
}

TEST_F(AppStateTest, KeysAreReplacedAndClearedAndCopiesAreIndependent) {
  state.set_session_keys(key_set(1));
  // Taken before the replacement and compared again after the clearing, so a copy that shared
  // storage with the state would show up.
  auto copy = state.copy_session_keys();
  state.set_session_keys(key_set(2));
  EXPECT_EQ(*copy, key_set(1));
  EXPECT_EQ(*state.copy_session_keys(), key_set(2));
  EXPECT_TRUE(state.clear_session_keys());
  EXPECT_FALSE(state.clear_session_keys());
  EXPECT_FALSE(state.copy_session_keys());
  EXPECT_EQ(*copy, key_set(1));
}

TEST_F(AppStateTest, ActivityFollowsTheInjectedMonotonicClock) {
  test_env.clock->advance(std::chrono::seconds(90));
  state.record_activity();
  // The clock stands 90 seconds past its start, so this holds only if record_activity stored the
  // later reading.
  EXPECT_EQ(state.last_activity(), test_env.clock->monotonic_now());
  // The same advance moves the wall clock: 1'700'000'000 plus 90 seconds.
  EXPECT_EQ(unix_now(state), 1'700'000'090);
}

}  // namespace
}  // namespace grix::app
