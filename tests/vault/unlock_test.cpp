/*
 * Drives password unlocking against a real vault on disk with a clock the tests can move. The
 * tests change the database or the MAC file behind the vault's back, attempt an unlock, and then
 * read the rate_limit row or the MAC file to see what it left. Together they fix the order of the
 * checks: the limiter comes first, then the salt and password, then the MAC and database
 * integrity. Only a wrong password that reaches its check raises the failure count.
 */
#include <gtest/gtest.h>

#include "crypto/hmac.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/limiter.h"
#include "vault/mac.h"
#include "vault/unlock.h"

namespace grix::vault {
namespace {

class Unlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(initialize_vault("right", dir(), test_env.env).ok()); }
  const std::filesystem::path& dir() const { return temp.path(); }
  // Reduces a result to one string, so a test can compare success and each kind of failure in the
  // same way.
  std::string attempt(std::string_view password) {
    auto keys = unlock_with_password(password, dir(), test_env.env);
    return keys.ok() ? "unlocked" : keys.message();
  }
  std::int64_t fail_count() { return testing::query_int(dir(), "SELECT fail_count FROM rate_limit"); }

  testing::TempDir temp;
  testing::VaultTestEnv test_env;
};

TEST_F(Unlock, WrongPasswordsAreCountedUntilTheGateCloses) {
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(attempt("wrong"), "Invalid password");
    EXPECT_EQ(fail_count(), i);
  }
  // The limiter answers before the password is looked at, so even the right one is refused. The
  // refusal is not counted, and the total stays at 5.
  EXPECT_EQ(attempt("right"), "Too many failed attempts. Wait 5 seconds before trying again.");
  EXPECT_EQ(fail_count(), 5);
  // Moves the test clock by exactly the 5 seconds named in the message, which is enough to open
  // the gate. The success that follows clears both the count and the time of the last attempt.
  test_env.advance(5000);
  EXPECT_EQ(attempt("right"), "unlocked");
  EXPECT_EQ(fail_count(), 0);
  EXPECT_EQ(testing::query_int(dir(), "SELECT last_attempt FROM rate_limit"), 0);
}

// Two unlocks with the same password must give equal keys, or data encrypted in one session could
// not be read in the next.
TEST_F(Unlock, ReturnsTheKeysOfThePassword) {
  auto keys = unlock_with_password("right", dir(), test_env.env);
  ASSERT_TRUE(keys.ok());
  auto again = unlock_with_password("right", dir(), test_env.env);
  EXPECT_EQ(*keys, *again);
}

TEST_F(Unlock, HardLockRefusesEvenTheRightPassword) {
  // Writes the count straight into the table, which avoids making dozens of attempts and waiting
  // out the gate between them.
  testing::run_sql(dir(), "UPDATE rate_limit SET fail_count = 50");
  EXPECT_EQ(attempt("right"), std::string(kHardLockText));
  EXPECT_EQ(fail_count(), 50);
}

TEST_F(Unlock, ChangedDatabaseIsAcceptedWhenSoundAndTheMacIsRewritten) {
  testing::run_sql(dir(), "UPDATE folders SET updated_at = updated_at + 1");  // changed while the app was closed
  // Both files are read before the unlock, which replaces the MAC. The expected value is then
  // computed from these saved database bytes.
  Bytes changed_db = *read_file(database_path(dir()));
  Bytes old_mac = *read_file(mac_path(dir()));
  auto keys = unlock_with_password("right", dir(), test_env.env);
  ASSERT_TRUE(keys.ok()) << keys.message();
  // The new MAC covers the database exactly as the check found it.
  auto expected = crypto::hmac_sha256(keys->integrity_key(), changed_db);
  EXPECT_EQ(*read_file(mac_path(dir())), Bytes(expected.begin(), expected.end()));
  EXPECT_NE(*read_file(mac_path(dir())), old_mac);

  // A missing MAC file is treated the same way.
  std::filesystem::remove(mac_path(dir()));
  ASSERT_TRUE(unlock_with_password("right", dir(), test_env.env).ok());
  EXPECT_EQ(read_file(mac_path(dir()))->size(), 32u);
}

TEST_F(Unlock, MacFileOfTheWrongLengthIsReplaced) {
  // One byte less and one byte more than the 32 of an HMAC-SHA256 value. Neither stops the unlock,
  // and each file ends up at the proper length.
  for (std::size_t size : {31u, 33u}) {
    ASSERT_TRUE(write_file_atomic(mac_path(dir()), Bytes(size, 0xab)).ok());
    ASSERT_TRUE(unlock_with_password("right", dir(), test_env.env).ok());
    EXPECT_EQ(read_file(mac_path(dir()))->size(), 32u) << size;
  }
}

// Points the primary-key index of `folders` at an empty index, so SQLite's integrity check reports
// damage while the tables the unlock reads stay readable.
void damage_folders_index(const std::filesystem::path& dir) {
  // SQLite names the indexes it creates for key constraints sqlite_autoindex_, then the table and
  // a number. Borrowing this root page leaves the folders index well formed but without entries
  // for its rows.
  std::int64_t empty_root =
      testing::query_int(dir, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_files_1'");
  // SQLite refuses direct updates of sqlite_master unless writable_schema is on, so it is switched
  // on for this one statement.
  testing::run_sql(dir, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = " +
                            std::to_string(empty_root) +
                            " WHERE name = 'sqlite_autoindex_folders_1'; PRAGMA writable_schema = OFF;");
}

// The edit also makes the stored MAC stale, which leads to the integrity check that finds the
// damage. The password was right, so the count stays at 0.
TEST_F(Unlock, DamagedDatabaseIsRefusedAfterTheRightPasswordWithoutCounting) {
  damage_folders_index(dir());
  EXPECT_EQ(attempt("right"), std::string(kTamperedText));
  EXPECT_EQ(fail_count(), 0);
  // A wrong password never reaches the MAC check and is counted as usual.
  EXPECT_EQ(attempt("wrong"), "Invalid password");
  EXPECT_EQ(fail_count(), 1);
}

// Without a usable salt no key can be derived and no password judged, so neither failure may count
// against the user. The first leaves a 2-byte salt, the second no row.
TEST_F(Unlock, BadSaltAndMissingRowsFailWithoutCounting) {
  testing::run_sql(dir(), "UPDATE vault_meta SET value = x'0011' WHERE key = 'argon2_salt'");
  EXPECT_EQ(attempt("right"), "invalid salt length");
  testing::run_sql(dir(), "DELETE FROM vault_meta WHERE key = 'argon2_salt'");
  EXPECT_EQ(attempt("right"), "Query returned no rows");
  EXPECT_EQ(fail_count(), 0);
}

// Opening must not create a database file, because a mistyped folder would then gain an empty one.
// The last step shows that a vault can still be created there afterwards.
TEST(UnlockMissingVault, FailsAndCreatesNothing) {
  testing::TempDir temp;
  testing::VaultTestEnv test_env;
  auto keys = unlock_with_password("pw", temp.path(), test_env.env);
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.message(), "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(database_path(temp.path())));
  EXPECT_TRUE(initialize_vault("pw", temp.path(), test_env.env).ok());
}

}  // namespace
}  // namespace grix::vault
