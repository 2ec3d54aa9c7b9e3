// What the next start or unlock does with the traces of interrupted work: leftovers that are
// certainly ours go, everything else stays, and a journal it cannot trust stops the unlock.
#include "commands/interrupted.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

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

void plant_file(const fs::path& path, std::string_view content = "left behind") {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, to_bytes(content)).ok()) << path;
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

// What the next unlock does with the blob files that a kill in the middle of a command leaves (a
// blob written for a row that never came, one cut off while it was written, the files of a row
// that went without them): exactly the files that no row names go, once a password or recovery
// phrase has proven the vault to be the user's. Every kind of row that names a blob keeps its file,
// and nothing else in "blobs" is touched.
TEST(InterruptedWork, TheUnlockRemovesTheBlobFilesThatNoRowNamesAndNothingElse) {
  struct Unlock {
    const char* command;
    json wrong;                                // a payload that fails
    std::function<json(AppVault&)> right;      // taken while the vault is still unlocked
  };
  std::string unknown_phrase;  // valid words, not this vault's
  for (int i = 0; i < 23; ++i) unknown_phrase += "abandon ";
  unknown_phrase += "art";
  const std::vector<Unlock> unlocks = {
      {"unlock_vault", {{"password", "wrong"}}, [](AppVault&) { return json{{"password", AppVault::kPassword}}; }},
      {"recover_vault_with_key", {{"words", unknown_phrase}},
       [](AppVault& app) {
         std::string words;
         for (const json& word : app.value("generate_recovery_key")) words += word.get<std::string>() + " ";
         return json{{"words", words}};
       }},
  };
  for (const Unlock& unlock : unlocks) {
    SCOPED_TRACE(unlock.command);
    AppVault app;
    const fs::path blobs = app.dir() / "blobs";
    const fs::path revisions = blobs / "revisions";
    const json right = unlock.right(app);

    // One row of each kind that names a blob file.
    const std::string note = app.value("create_note", json{{"title", "kept"}, {"body", "kept body"}}.dump());
    app.value("capture_revision", json{{"noteId", note}}.dump());
    const std::string template_id =
        app.value("create_template", json{{"name", "t"}, {"description", "d"}, {"body", "template body"}}.dump());
    const std::string attachment = app.value("attach_file_bytes", json{{"name", "a.txt"},
                                                                       {"mimeType", "text/plain"},
                                                                       {"data", {1, 2, 3}}}
                                                                      .dump())["id"];
    const std::string unused_table_blob = crypto::new_uuid_v4();  // the table nothing else uses
    app.sql("INSERT INTO files (id, name_encrypted, blob_id, created_at) VALUES ('" + crypto::new_uuid_v4() +
            "', x'00', '" + unused_table_blob + "', 0)");
    plant_file(blobs / (unused_table_blob + ".bin"));

    // Not ours to judge: other names, folders, links and what they lead to, a folder of no note
    // that holds something else.
    const fs::path outside = app.temp_root() / "outside";
    const fs::path outside_blob = outside / (crypto::new_uuid_v4() + ".bin");
    plant_file(outside_blob);
    std::string upper = crypto::new_uuid_v4();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const fs::path& path :
         {blobs / (upper + ".bin"), blobs / (crypto::new_uuid_v4() + ".BIN"), blobs / (crypto::new_uuid_v4() + ".bin.bak"),
          blobs / crypto::new_uuid_v4(), blobs / "notes.txt", blobs / (crypto::new_uuid_v4() + ".bin") / "inside.bin",
          revisions / "not-a-note" / (crypto::new_uuid_v4() + ".bin"),
          revisions / crypto::new_uuid_v4() / "notes.txt"}) {
      plant_file(path);
    }
    fs::create_symlink(outside_blob, blobs / (crypto::new_uuid_v4() + ".bin"));
    fs::create_directory_symlink(outside, revisions / crypto::new_uuid_v4());
    const auto expected = AppVault::snapshot_tree(blobs);

    // A note deleted by a kill right after its row went: its body and revision folder stay behind.
    const std::string gone = app.value("create_note", json{{"title", "gone"}, {"body", "gone body"}}.dump());
    app.value("capture_revision", json{{"noteId", gone}}.dump());
    app.sql("PRAGMA foreign_keys = ON; DELETE FROM notes WHERE id = '" + gone + "'");  // its revision rows go too
    // Blobs of rows that never came: one whole (1 MB), one cut off, a revision.
    plant_file(blobs / (crypto::new_uuid_v4() + ".bin"), std::string(1 << 20, 'x'));
    plant_file(blobs / (crypto::new_uuid_v4() + ".bin"), "cut of");
    plant_file(revisions / note / (crypto::new_uuid_v4() + ".bin"));
    const auto planted = AppVault::snapshot_tree(blobs);
    ASSERT_EQ(planted.size(), expected.size() + 6);

    app.state().clear_session_keys();
    (void)app.error(unlock.command, unlock.wrong.dump());
    EXPECT_EQ(AppVault::snapshot_tree(blobs), planted) << "something went before the vault was proven";

    ASSERT_EQ(app.value(unlock.command, right.dump()), nullptr);
    EXPECT_EQ(AppVault::snapshot_tree(blobs), expected);
    EXPECT_EQ(*read_file(outside_blob), to_bytes("left behind"));
    EXPECT_EQ(app.value("get_note", json{{"id", note}}.dump())["body"], "kept body");
    EXPECT_EQ(app.value("get_template", json{{"id", template_id}}.dump())["body"], "template body");
    EXPECT_EQ(app.call("get_attachment", json{{"fileId", attachment}}.dump()).data().size(), 3u);
    const json kept_revisions = app.value("list_revisions", json{{"noteId", note}}.dump());
    ASSERT_EQ(kept_revisions.size(), 1u);
    EXPECT_EQ(app.value("get_revision", json{{"revisionId", kept_revisions[0]["id"]}}.dump()), "kept body");
    EXPECT_EQ(*app.env().reports, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace grix::commands
