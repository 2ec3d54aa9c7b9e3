/*
 * Runs the commands that create, unlock, lock and recover a vault against real files in a
 * temporary folder, with a clock that the tests move and a fake desktop. The application state
 * holds the vault path and, while unlocked, the session keys; the count of failed attempts lives
 * in the database, so the tests read it there with SQL. A vault has to be created before it can be
 * unlocked, and unlocked before a recovery phrase can be made. Most tests call the command
 * functions directly; the last one sends JSON through the dispatcher.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_context.h"
#include "commands/auth.h"
#include "commands/recovery.h"
#include "commands/registry.h"
#include "commands/settings.h"
#include "crypto/bip39.h"
#include "crypto/cipher.h"
#include "support/app_fixtures.h"
#include "support/temp_dir.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;
using crypto::SecretString;

class SessionCommands : public ::testing::Test {
 protected:
  SessionCommands() : env(temp.path()), state(env.env()) {}

  fs::path vault() const { return temp.path() / "Documents" / "Grix"; }
  Status create(std::string pw) { return create_vault(SecretString(std::move(pw)), state); }
  Status unlock(std::string pw) { return unlock_vault(SecretString(std::move(pw)), state, desktop); }
  Status recover(std::string words) { return recover_vault_with_key(SecretString(std::move(words)), state, desktop); }
  std::int64_t fail_count() { return testing::query_int(vault(), "SELECT fail_count FROM rate_limit"); }
  std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  // Built in this order because env needs the temporary path and state needs env; destruction runs
  // the other way, so the folder outlives the state that works in it.
  testing::TempDir temp;
  testing::TestEnv env;
  app::AppState state;
  testing::FakeDesktop desktop;
};

TEST_F(SessionCommands, CreateThenUnlockThenLock) {
  EXPECT_FALSE(vault_exists(state));
  fs::create_directories(vault());
  EXPECT_FALSE(vault_exists(state));  // the folder alone is no vault

  ASSERT_TRUE(create("correct horse").ok());
  EXPECT_TRUE(vault_exists(state));
  EXPECT_FALSE(is_unlocked(state));
  EXPECT_EQ(state.vault_path(), vault());

  EXPECT_EQ(unlock("wrong").message(), "Invalid password");
  EXPECT_FALSE(is_unlocked(state));
  EXPECT_EQ(fail_count(), 1);

  env.clock->advance(std::chrono::minutes(3));
  ASSERT_TRUE(unlock("correct horse").ok());
  EXPECT_TRUE(is_unlocked(state));
  EXPECT_EQ(fail_count(), 0);
  EXPECT_EQ(state.last_activity(), env.clock->monotonic_now());  // the idle clock starts at the unlock
  // The vault's settings (defaults here) were applied: auto-lock 10 minutes.
  EXPECT_EQ(state.auto_lock_minutes(), 10u);

  // Locking twice shows that the second call is harmless. The path survives a lock, so the next
  // unlock still finds the same vault.
  lock_vault(state);
  lock_vault(state);
  EXPECT_FALSE(is_unlocked(state));
  EXPECT_EQ(state.vault_path(), vault());
}

TEST_F(SessionCommands, WithoutAHomeFolderThereIsNoDefaultVault) {
  testing::TestEnv homeless(temp.path());
  homeless.home.reset();
  app::AppState no_home(homeless.env());
  constexpr std::string_view kNoHome = "could not determine home directory";
  EXPECT_FALSE(vault_exists(no_home));
  EXPECT_EQ(create_vault(SecretString("correct horse"), no_home).message(), kNoHome);
  EXPECT_EQ(unlock_vault(SecretString("correct horse"), no_home, desktop).message(), kNoHome);
  EXPECT_EQ(rate_limit_status(no_home).message(), kNoHome);
  // Two words are no valid phrase, yet the answer is the home folder error: the vault is located
  // before the words are looked at.
  EXPECT_EQ(recover_vault_with_key(SecretString("abandon ability"), no_home, desktop).message(), kNoHome);
  EXPECT_FALSE(fs::exists(vault()));

  // A folder the state remembers needs no home folder.
  ASSERT_TRUE(create("correct horse").ok());
  no_home.set_vault_path(vault());
  EXPECT_TRUE(unlock_vault(SecretString("correct horse"), no_home, desktop).ok());
}

TEST_F(SessionCommands, CreatingOverAnExistingVaultChangesNothing) {
  ASSERT_TRUE(create("one").ok());
  // Without the remembered path, create has to notice the vault on disk at the default place. A
  // refused create must not set the path either.
  state.clear_vault_path();
  EXPECT_EQ(create("two").message(), "vault already exists at this path");
  EXPECT_FALSE(state.vault_path().has_value());
  EXPECT_TRUE(unlock("one").ok());
}

TEST_F(SessionCommands, UnreadableSettingsDoNotKeepTheVaultLocked) {
  ASSERT_TRUE(create("pw").ok());
  ASSERT_TRUE(write_new_file(vault() / "settings.dat", to_bytes("not protected settings")).ok());
  ASSERT_TRUE(unlock("pw").ok());
  EXPECT_TRUE(is_unlocked(state));
  ASSERT_EQ(env.reports->size(), 1u);
  // rfind with start 0 can match only at the beginning, so this is a starts-with test; the rest of
  // the message is left open.
  EXPECT_EQ(env.reports->front().rfind("Failed to load settings: ", 0), 0u) << env.reports->front();
}

TEST_F(SessionCommands, RateLimitStatusReadsTheDefaultVaultAndNeverCreatesOne) {
  auto missing = rate_limit_status(state);
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(fs::exists(vault() / "grix.db"));
  // SQLite's own text for a database it cannot open: unlocking must fail here rather than leave a
  // new empty grix.db behind.
  EXPECT_EQ(unlock("pw").message(), "unable to open database file");
  EXPECT_FALSE(fs::exists(vault() / "grix.db"));

  ASSERT_TRUE(create("pw").ok());
  state.clear_vault_path();  // a fresh start
  for (int i = 0; i < 5; ++i) (void)unlock("wrong");
  auto status = rate_limit_status(state);
  ASSERT_TRUE(status.ok());
  // The clock stood still during the five failures, so the whole 5 second wait is still left.
  EXPECT_EQ(json::to_text(*status), R"({"fail_count":5,"locked":true,"remaining_seconds":5})");
}

TEST_F(SessionCommands, RecordActivityMovesTheIdleClockEvenWhileLocked) {
  env.clock->advance(std::chrono::seconds(42));
  record_activity(state);
  EXPECT_EQ(state.last_activity(), env.clock->monotonic_now());
}

TEST_F(SessionCommands, RecoveryPhraseLifecycle) {
  EXPECT_FALSE(has_recovery_key(state));
  EXPECT_EQ(generate_recovery_key(state).message(), "Vault not initialized");
  ASSERT_TRUE(create("pw").ok());
  EXPECT_EQ(generate_recovery_key(state).message(), "Vault not unlocked");
  ASSERT_TRUE(unlock("pw").ok());
  // Kept to compare later: recovery has to bring back the very keys that the password gave.
  auto password_keys = state.copy_session_keys();
  EXPECT_FALSE(has_recovery_key(state));
  auto first = generate_recovery_key(state);
  auto second = generate_recovery_key(state);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(second->size(), 24u);
  EXPECT_TRUE(has_recovery_key(state));
  lock_vault(state);

  // Making the second phrase made the first one useless. It is well formed, so it counts as a
  // failed attempt; the 25 words below are refused for their form and leave the count at 1.
  EXPECT_EQ(recover(join(*first)).message(), "Invalid recovery words or corrupted recovery data");
  EXPECT_EQ(fail_count(), 1);
  EXPECT_EQ(recover(join(*second) + " abandon").message(), "Invalid recovery words");
  EXPECT_EQ(fail_count(), 1);

  state.clear_vault_path();  // after a restart nothing is remembered
  env.clock->advance(std::chrono::minutes(1));
  ASSERT_TRUE(recover("\n  " + join(*second) + "  \n").ok());
  EXPECT_EQ(state.vault_path(), vault());
  EXPECT_EQ(state.copy_session_keys(), password_keys);
  EXPECT_EQ(state.last_activity(), env.clock->monotonic_now());
  EXPECT_EQ(fail_count(), 0);
}

TEST_F(SessionCommands, RecoveryOpensAHardLockedVaultAfterTheWait) {
  ASSERT_TRUE(create("pw").ok());
  ASSERT_TRUE(unlock("pw").ok());
  auto words = *generate_recovery_key(state);
  lock_vault(state);
  // Sets the row directly instead of failing 50 times. last_attempt is in milliseconds and set to
  // now, so the wait is counted from this moment.
  testing::run_sql(vault(), "UPDATE rate_limit SET fail_count = 50, last_attempt = " +
                                std::to_string(unix_now_millis(*env.clock)));
  // At 50 failures even the right password is refused, while the phrase only has to wait. Exactly
  // 300 seconds suffice, and the successful recovery resets the count, after which the password
  // works again.
  EXPECT_EQ(unlock("pw").message(), std::string(vault::kHardLockText));
  EXPECT_EQ(recover(join(words)).message(), "Too many failed attempts. Wait 300 seconds before trying again.");
  env.clock->advance(std::chrono::seconds(300));
  ASSERT_TRUE(recover(join(words)).ok());
  EXPECT_EQ(fail_count(), 0);
  lock_vault(state);
  EXPECT_TRUE(unlock("pw").ok());
}

TEST_F(SessionCommands, LegacyRecoveryMaterialIsRewrittenSalted) {
  ASSERT_TRUE(create("pw").ok());
  ASSERT_TRUE(unlock("pw").ok());
  auto keys = *state.copy_session_keys();
  lock_vault(state);
  auto phrase = crypto::RecoveryPhrase::from_entropy(Bytes(32, 7));
  auto seed = phrase->seed();
  // The older form: the key comes straight from the first 32 bytes of the phrase's seed, with no
  // salt, and no recovery_salt row is stored next to the blob.
  auto key = crypto::derive_subkey(crypto::KeyView(seed.data(), 32), crypto::kRecoveryKeyLabel);
  Bytes blob = *crypto::encrypt_data(key.span(), keys.vault_key());
  auto conn = db::Connection::open(vault::database_path(vault()), db::OpenMode::kMustExist);
  ASSERT_TRUE(conn->execute("INSERT INTO vault_meta (key, value) VALUES ('recovery_blob', ?1)", blob).ok());

  ASSERT_TRUE(recover(join(phrase->words())).ok());
  EXPECT_EQ(testing::query_int(vault(), "SELECT length(value) FROM vault_meta WHERE key = 'recovery_salt'"), 16);
  lock_vault(state);
  // The second recovery goes through the rewritten, salted data and must accept the same phrase
  // and yield the same keys.
  EXPECT_TRUE(recover(join(phrase->words())).ok());
  EXPECT_EQ(state.copy_session_keys(), keys);
}

TEST_F(SessionCommands, DispatcherCarriesTheSessionCommands) {
  app::CommandDispatcher dispatcher;
  register_all_commands(dispatcher);
  app::CommandContext ctx{state, desktop};
  auto call = [&](std::string name, std::string json) {
    // text() carries the JSON result of a success and the message of a failure alike; a command
    // without a result answers null.
    return dispatcher.dispatch({std::move(name), ipc::Payload::json(std::move(json))}, ctx);
  };
  EXPECT_EQ(call("vault_exists", "{}").text(), "false");
  EXPECT_EQ(call("create_vault", R"({"password":"pw"})").text(), "null");
  EXPECT_EQ(call("unlock_vault", R"({"password":"nope"})").text(), "Invalid password");
  EXPECT_EQ(call("rate_limit_status", "{}").text(), R"({"fail_count":1,"locked":false,"remaining_seconds":0})");
  EXPECT_EQ(call("unlock_vault", R"({"password":"pw"})").text(), "null");
  EXPECT_EQ(call("is_unlocked", "{}").text(), "true");
  EXPECT_EQ(call("has_recovery_key", "{}").text(), "false");
  auto words = call("generate_recovery_key", "{}");
  EXPECT_EQ(nlohmann::json::parse(words.text()).size(), 24u);
  EXPECT_EQ(call("lock_vault", "{}").text(), "null");
  EXPECT_EQ(call("is_unlocked", "{}").text(), "false");
  EXPECT_EQ(call("unlock_vault", "{}").text(),
            "invalid args `password` for command `unlock_vault`: command unlock_vault missing required key password");
}

}  // namespace
}  // namespace grix::commands
