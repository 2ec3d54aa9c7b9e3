/*
 * Creates vaults in a temporary folder and checks them from outside: by the files on disk, by SQL
 * run straight on the database, and by unlocking with the password. Most tests call
 * `initialize_vault` first and go on with the keys from `unlock_with_password`. The longest one
 * repeats creation once per fault point, first with an error and then with a crash there, and
 * compares the folder tree with the one taken before. The last tests add folders to a finished
 * vault and read back their order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "support/crash_points.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/leftovers.h"
#include "vault/mac.h"
#include "vault/unlock.h"

namespace grix::vault {
namespace {

class VaultCreation : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::VaultTestEnv test_env;
  // Members are initialised in declaration order, so `temp` has to stay above this line. Only the
  // path is built here; creation itself has to make "Documents" and "Grix".
  std::filesystem::path dir = temp.path() / "Documents" / "Grix";
};

TEST_F(VaultCreation, NewVaultHoldsExactlyWhatItShould) {
  ASSERT_TRUE(initialize_vault("correct horse", dir, test_env.env).ok());
  EXPECT_TRUE(std::filesystem::is_directory(blobs_dir(dir)));
  EXPECT_TRUE(std::filesystem::is_empty(blobs_dir(dir)));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "search_index.bin"));
  EXPECT_EQ(testing::query_int(dir, "SELECT length(value) FROM vault_meta WHERE key = 'argon2_salt'"), 16);
  EXPECT_EQ(testing::query_int(dir, "SELECT length(value) FROM vault_meta WHERE key = 'version'"), 35);
  // Makes the two lookups above exhaustive: a third key in the table fails here.
  EXPECT_EQ(testing::query_int(dir, "SELECT COUNT(*) FROM vault_meta"), 2);
  // Counts rows that meet all three conditions, so 1 means that row 1 exists and starts with no
  // failures; a missing row would give 0.
  EXPECT_EQ(testing::query_int(dir, "SELECT COUNT(*) FROM rate_limit WHERE id = 1 AND fail_count = 0 AND "
                                    "last_attempt = 0"),
            1);

  auto keys = unlock_with_password("correct horse", dir, test_env.env);
  ASSERT_TRUE(keys.ok()) << keys.message();
  auto conn = open_database(database_path(dir));
  // SQLite yields 1 for a true comparison, so columns 2 and 3 read 1 for a top-level folder whose
  // two times are equal.
  auto stmt = conn->prepare("SELECT name_encrypted, sort_order, parent_id IS NULL, created_at = updated_at "
                            "FROM folders ORDER BY sort_order");
  std::vector<std::string> names;
  std::int64_t expected_order = 1;
  while (*stmt->step()) {
    auto name = crypto::decrypt_data(keys->vault_key(), *stmt->get_blob(0));
    ASSERT_TRUE(name.ok());
    names.emplace_back(as_text(*name));
    EXPECT_EQ(*stmt->get_int64(1), expected_order++);
    EXPECT_EQ(*stmt->get_int64(2), 1);
    EXPECT_EQ(*stmt->get_int64(3), 1);
  }
  // Also catches an empty table, for which the loop above would have checked nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"Personal", "Work", "Archive"}));
}

TEST_F(VaultCreation, MacOfANewVaultMatchesSoTheFirstUnlockSkipsTheIntegrityCheck) {
  ASSERT_TRUE(initialize_vault("pw", dir, test_env.env).ok());
  // Has to be read before the unlock, which may replace the file; read afterwards, a repaired MAC
  // would look like one that was right from the start.
  Bytes mac_before = *read_file(mac_path(dir));
  ASSERT_EQ(mac_before.size(), 32u);
  auto keys = unlock_with_password("pw", dir, test_env.env);
  ASSERT_TRUE(keys.ok());
  // The unlock rewrites the MAC only on a mismatch.
  EXPECT_EQ(*read_file(mac_path(dir)), mac_before);
}

TEST_F(VaultCreation, RefusesToOverwriteAnExistingVault) {
  ASSERT_TRUE(initialize_vault("first", dir, test_env.env).ok());
  Bytes db_before = *read_file(database_path(dir));
  // A different password on purpose: if the refusal came after the salt or keys had been replaced,
  // "first" would no longer unlock the vault below.
  auto again = initialize_vault("second", dir, test_env.env);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "vault already exists at this path");
  EXPECT_EQ(*read_file(database_path(dir)), db_before);
  EXPECT_TRUE(unlock_with_password("first", dir, test_env.env).ok());
}

TEST_F(VaultCreation, AFailedCreationLeavesNoDatabaseBehind) {
  // A folder where the MAC file belongs makes the last step fail, after "grix.db" was made.
  std::filesystem::create_directories(mac_path(dir));
  auto failed = initialize_vault("pw", dir, test_env.env);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(database_path(dir)));
  // `remove` deletes the directory because it is empty. The same call then succeeds in the same
  // place, so the failed attempt left nothing that blocks a second one.
  std::filesystem::remove(mac_path(dir));
  EXPECT_TRUE(initialize_vault("pw", dir, test_env.env).ok());
  EXPECT_TRUE(unlock_with_password("pw", dir, test_env.env).ok());
}

TEST_F(VaultCreation, AnExistingFolderKeepsWhatItHolds) {
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(initialize_vault("pw", dir, test_env.env).ok());  // an empty folder is taken over whole
  EXPECT_TRUE(unlock_with_password("pw", dir, test_env.env).ok());

  const std::filesystem::path other = temp.path() / "Other" / "Grix";
  // The "blobs" folder is already there and not empty, so creation has to work with it as it is,
  // neither failing on it nor emptying it.
  std::filesystem::create_directories(other / "blobs");
  ASSERT_TRUE(write_file_atomic(other / "notes.txt", to_bytes("mine")).ok());
  ASSERT_TRUE(write_file_atomic(other / "blobs" / "kept.bin", to_bytes("kept")).ok());
  ASSERT_TRUE(initialize_vault("pw", other, test_env.env).ok());
  EXPECT_TRUE(unlock_with_password("pw", other, test_env.env).ok());
  EXPECT_EQ(*read_file(other / "notes.txt"), to_bytes("mine"));
  EXPECT_EQ(*read_file(other / "blobs" / "kept.bin"), to_bytes("kept"));
}

// Names below `root` ("a/", "a/b"), to compare a folder tree before and after.
std::set<std::string> names_below(const std::filesystem::path& root) {
  std::set<std::string> names;
  std::error_code ec;
  // With an error code the iterator doesn't throw: a missing root gives the end iterator at once,
  // and so an empty set.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The trailing slash keeps a folder apart from a file of the same name, so one replacing the
    // other shows up as a difference.
    names.insert(std::filesystem::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
  }
  return names;
}

TEST_F(VaultCreation, AFailureOrACrashAtAnyStepLeavesNoVaultOrAWholeOne) {
  namespace fs = std::filesystem;
  const fs::path documents = dir.parent_path();
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  // The fault points are collected separately for each start, because creation into an occupied
  // folder need not pass the same steps as creation into none.
  const std::vector<Case> cases = {
      {"no vault folder", [] {}},
      {"a vault folder holding another file", [&] {
         fs::create_directories(dir);
         ASSERT_TRUE(write_file_atomic(dir / "notes.txt", to_bytes("mine")).ok());
       }},
  };
  for (const Case& c : cases) {
    // Removes everything under "Documents", staging folders included, so that no step sees what
    // the one before it left.
    const auto reset = [&] {
      fs::remove_all(documents);
      fs::create_directories(documents);
      c.prepare();
    };
    reset();
    const auto before = names_below(temp.path());
    // The status is dropped because this callable only drives the helpers; the failing run below
    // calls `initialize_vault` directly to check its message.
    const testing::Change create = [&](const FaultHook& fault) {
      (void)initialize_vault("pw", dir, test_env.env, fault);
    };
    const std::vector<std::string> points = testing::fault_points_of(create);
    // Guards the loop below: if creation stopped calling the hook, the list would be empty and the
    // test would pass without trying a step.
    ASSERT_GE(points.size(), 9u) << c.what;

    // Whole: it opens, holds the default folders, and its MAC needs no repair.
    const auto expect_whole_vault = [&](const std::string& what) {
      const Bytes mac = *read_file(mac_path(dir));
      auto keys = unlock_with_password("pw", dir, test_env.env);
      ASSERT_TRUE(keys.ok()) << what << ": " << keys.message();
      EXPECT_EQ(testing::query_int(dir, "SELECT COUNT(*) FROM folders"), 3) << what;
      EXPECT_EQ(*read_file(mac_path(dir)), mac) << what;
    };
    const auto expect_no_staging = [&](const std::string& what) {
      // Staging folders are looked for beside the vault folder, not inside it.
      for (const auto& item : fs::directory_iterator(documents)) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".grix-create-")) << what;
      }
    };
    // Steps count from 1 for `fail_at` and `crash_at`, while `points` counts from 0, hence
    // `points[n - 1]`.
    for (std::size_t n = 1; n <= points.size(); ++n) {
      const std::string what = std::string(c.what) + ", step " + std::to_string(n) + " (" + points[n - 1] + ")";
      reset();
      Status failed = initialize_vault("pw", dir, test_env.env, testing::fail_at(n));
      ASSERT_FALSE(failed.ok()) << what;
      EXPECT_EQ(failed.message(), "injected failure at " + points[n - 1]) << what;
      // A reported error must undo everything, so the tree is compared whole and even a staging
      // folder counts as a difference.
      EXPECT_EQ(names_below(temp.path()), before) << what;

      reset();
      ASSERT_TRUE(testing::crash_at(create, n)) << what;
      // After a crash the database file alone decides: if it is there, the vault must be complete,
      // so it may appear only once the rest is in place.
      if (std::filesystem::exists(database_path(dir))) {
        expect_whole_vault(what);
        remove_leftovers(dir, {});  // what the next start does
      } else {
        // Nothing that counts as a vault, and nothing in the way of the next creation, which
        // also removes the staging folder left behind.
        for (const std::string& name : names_below(temp.path())) {
          // With no vault folder at the start, `before` has "Documents/" but not
          // "Documents/Grix/", so a vault folder without a database fails here too.
          if (before.count(name) != 0 || name.starts_with("Documents/.grix-create-")) continue;
          EXPECT_TRUE(name == "Documents/Grix/blobs/" || name == "Documents/Grix/grix.db.mac") << what << ": " << name;
        }
        ASSERT_TRUE(initialize_vault("pw", dir, test_env.env).ok()) << what;
        expect_whole_vault(what);
      }
      expect_no_staging(what);
    }
  }
}

TEST_F(VaultCreation, InsertFolderAppendsAfterTheLastSibling) {
  ASSERT_TRUE(initialize_vault("pw", dir, test_env.env).ok());
  auto keys = *unlock_with_password("pw", dir, test_env.env);
  auto parent = insert_folder("Parent", std::nullopt, dir, keys);
  ASSERT_TRUE(parent.ok()) << parent.message();
  // The three default folders hold 1 to 3 at the top level, so the next one gets 4.
  EXPECT_EQ(testing::query_int(dir, "SELECT sort_order FROM folders WHERE id = '" + *parent + "'"), 4);

  auto first_child = insert_folder("Child", *parent, dir, keys);
  EXPECT_EQ(testing::query_int(dir, "SELECT sort_order FROM folders WHERE id = '" + *first_child + "'"), 1);
  // Opens a gap to tell the rules apart: one above the highest sibling gives 10, while counting
  // the siblings would give 2.
  testing::run_sql(dir, "UPDATE folders SET sort_order = 9 WHERE id = '" + *first_child + "'");
  auto same_name = insert_folder("Child", *parent, dir, keys);
  ASSERT_TRUE(same_name.ok());
  EXPECT_EQ(testing::query_int(dir, "SELECT sort_order FROM folders WHERE id = '" + *same_name + "'"), 10);
}

TEST_F(VaultCreation, InsertFolderUnderAMissingParentInsertsNothing) {
  ASSERT_TRUE(initialize_vault("pw", dir, test_env.env).ok());
  auto keys = *unlock_with_password("pw", dir, test_env.env);
  // A well-formed id that no folder has, so it is the database's own constraint that refuses the
  // row; the count of 3 below is the default folders.
  auto orphan = insert_folder("Orphan", std::string("0f8fad5b-d9cb-469f-a165-70867728950e"), dir, keys);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(testing::query_int(dir, "SELECT COUNT(*) FROM folders"), 3);
}

}  // namespace
}  // namespace grix::vault
