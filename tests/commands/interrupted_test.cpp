// What the next start or unlock does with the traces of interrupted work: leftovers that are
// certainly ours go, everything else stays, and a journal it cannot trust stops the unlock.
#include "commands/interrupted.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/auth.h"
#include "crypto/random.h"
#include "support/app_vault.h"
#include "util/file_io.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

void plant_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, to_bytes("left behind")).ok()) << path;
}

TEST(InterruptedWork, TheNextUnlockRemovesOnlyWhatInterruptedWorkLeft) {
  AppVault app;
  const fs::path outside = app.temp_root() / "outside.txt";
  plant_file(outside);
  const std::string id = crypto::new_uuid_v4();
  const fs::path dir = app.dir();
  const fs::path documents = dir.parent_path();

  const std::vector<fs::path> removed = {
      dir / (".grix.db.mac.tmp-" + id),                 // an interrupted MAC write
      dir / (".settings.dat.tmp-" + id),                // an interrupted settings save
      dir / (".search_index.bin.tmp-" + id),            // an interrupted index save
      dir / "blobs" / ("." + id + ".bin.tmp-" + id),    // an interrupted note body save
      dir / (".search_index.bin.rekey-" + id),          // a password change's index, no journal
      dir / (".grix-import-" + id) / "new" / "grix.db", // a restore stopped while extracting
      documents / (".grix-create-Grix-" + id) / "grix.db",  // a creation stopped half-way
  };
  const std::vector<fs::path> kept = {
      dir / "notes.txt",
      dir / (".notes.tmp-" + id.substr(1)),                     // not an id after ".tmp-"
      dir / ".grix-import-not-an-id" / "x",
      dir / "blobs" / "revisions" / id / ("." + id + ".bin.tmp-" + id),  // revisions are never saved so
      documents / (".grix-create-Other-" + id) / "grix.db",     // another folder's creation
      documents / ("grix-create-Grix-" + id),
  };
  for (const fs::path& path : removed) plant_file(path);
  for (const fs::path& path : kept) plant_file(path);
  // Links with the names of leftovers are not ours: neither they nor their targets go.
  fs::create_symlink(outside, dir / (".settings.dat.tmp-" + crypto::new_uuid_v4()));
  const fs::path linked_staging = dir / (".grix-import-" + crypto::new_uuid_v4());
  fs::create_directory_symlink(outside.parent_path(), linked_staging);
  // A staging folder that holds a link: the folder goes, what the link points at stays.
  fs::create_symlink(outside, dir / (".grix-import-" + id) / "link");

  app.state().clear_session_keys();
  ASSERT_EQ(app.value("unlock_vault", json{{"password", AppVault::kPassword}}.dump()), nullptr);
  for (const fs::path& path : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_FALSE(fs::exists(dir / (".grix-import-" + id)));
  EXPECT_FALSE(fs::exists(documents / (".grix-create-Grix-" + id)));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(linked_staging));
  EXPECT_EQ(*read_file(outside), to_bytes("left behind"));
  std::size_t links = 0;
  for (const auto& item : fs::directory_iterator(dir)) links += item.is_symlink() ? 1 : 0;
  EXPECT_EQ(links, 2u);
}

TEST(InterruptedWork, AJournalThatCannotBeTrustedStopsTheUnlockAndChangesNothing) {
  AppVault app;
  const std::string id = crypto::new_uuid_v4();
  const std::string missing_staging = ".grix-import-" + id;
  struct Case {
    const char* what;
    std::string journal;
    std::string error;
  };
  const std::string damaged = "cannot finish the interrupted change of the vault: its journal " +
                              (app.dir() / ".grix-journal").string() + " is damaged";
  const std::vector<Case> cases = {
      {"not JSON", "{\"operation\":", damaged},
      {"an unknown operation", R"({"operation":"defrag","phase":"install","staging":".grix-import-)" + id + "\"}",
       damaged},
      {"a staging folder outside the vault",
       R"({"operation":"restore","phase":"install","staging":"../../outside"})", damaged},
      {"a staging name of another change",
       R"({"operation":"restore","phase":"install","staging":".search_index.bin.rekey-)" + id + "\"}", damaged},
      {"a salt that is no salt",
       R"({"operation":"password-change","phase":"re-encrypt","staging":".search_index.bin.rekey-)" + id +
           R"(","new_salt":"zz"})",
       damaged},
      {"an undo whose staging folder is gone",
       R"({"operation":"restore","phase":"install","staging":")" + missing_staging + "\"}",
       "cannot undo the interrupted restore: its staging folder " + (app.dir() / missing_staging).string() +
           " is missing"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_file_atomic(app.dir() / ".grix-journal", to_bytes(c.journal)).ok());
    app.state().clear_session_keys();
    const auto before = app.files();
    EXPECT_EQ(app.error("unlock_vault", json{{"password", AppVault::kPassword}}.dump()), c.error) << c.what;
    EXPECT_FALSE(app.state().is_unlocked()) << c.what;
    EXPECT_EQ(app.files(), before) << c.what;
    EXPECT_EQ(app.value("vault_exists"), true) << c.what;
    EXPECT_EQ(app.error("create_vault", json{{"password", "x"}}.dump()), c.error) << c.what;
  }
}

}  // namespace
}  // namespace grix::commands
