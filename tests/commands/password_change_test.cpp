/*
 * Changes the password of a vault that holds every kind of encrypted row and checks that its
 * contents survive under the new keys. The common measure is snapshot(), which decrypts the vault
 * into a map of texts: SetUp() stores one in `before`, and the tests compare it with a later one
 * taken with whichever keys should then work. Failures are injected through a hook called at named
 * points. Up to the commit the old vault must remain; after it the new password must hold. The
 * crash test stops at each point instead and lets tidy_vault_folder() finish or undo the work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/auth.h"
#include "commands/interrupted.h"
#include "commands/password.h"
#include "commands/recovery.h"
#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "support/app_fixtures.h"
#include "support/crash_points.h"
#include "support/temp_dir.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/mac.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;
using crypto::SecretString;

// Every readable thing of a vault, decrypted with `keys`: "table/id/column" -> text, or
// "<undecryptable>" when it does not open. Two snapshots are equal when the same texts are there.
std::map<std::string, std::string> snapshot(const fs::path& dir, const crypto::KeySet& keys) {
  // Failures to read or decrypt become marker texts, not test failures, so a snapshot taken with
  // the wrong keys is a usable result too: after a change, the old keys must give
  // "<undecryptable>".
  std::map<std::string, std::string> out;
  auto open = [&](const std::optional<Bytes>& value) -> std::string {
    if (!value || value->empty()) return "<none>";  // both stored forms mean "no value"
    auto plain = crypto::decrypt_data(keys.vault_key(), *value);
    return plain.ok() ? std::string(as_text(*plain)) : "<undecryptable>";
  };
  // A row whose file is absent gives "<missing>" before and after a change alike, so such a row
  // does not upset the comparison.
  auto open_file = [&](const fs::path& path) -> std::string {
    auto bytes = read_file(path);
    if (!bytes.ok()) return "<missing>";
    return open(*bytes);
  };
  auto conn = db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist);
  auto each = [&](const std::string& sql, auto fn) {
    auto stmt = conn->prepare(sql);
    while (*stmt->step()) fn(*stmt);
  };
  // The tag hashes stay out of the map: they are keyed with the index key and so differ after a
  // change. The re-key test checks them separately.
  each("SELECT id, title_encrypted, body_blob_id, tags_encrypted, tag_hashes FROM notes", [&](db::Statement& s) {
    std::string id = *s.get_text(0);
    out["note/" + id + "/title"] = open(*s.get_optional_blob(1));
    // The entry is named after the note, not the blob, because a change gives each blob file a new
    // name while row ids stay.
    out["note/" + id + "/body"] = open_file(vault::blob_path(dir, *s.get_text(2)));
    out["note/" + id + "/tags"] = open(*s.get_optional_blob(3));
  });
  each("SELECT id, name_encrypted FROM folders",
       [&](db::Statement& s) { out["folder/" + *s.get_text(0)] = open(*s.get_optional_blob(1)); });
  each("SELECT id, name_encrypted FROM file_folders",
       [&](db::Statement& s) { out["file_folder/" + *s.get_text(0)] = open(*s.get_optional_blob(1)); });
  each("SELECT id, name_encrypted, mime_type_encrypted, blob_id, tags_encrypted FROM attachments",
       [&](db::Statement& s) {
         std::string id = *s.get_text(0);
         out["attachment/" + id + "/name"] = open(*s.get_optional_blob(1));
         out["attachment/" + id + "/mime"] = open(*s.get_optional_blob(2));
         out["attachment/" + id + "/content"] = open_file(vault::blob_path(dir, *s.get_text(3)));
         out["attachment/" + id + "/tags"] = open(*s.get_optional_blob(4));
       });
  each("SELECT id, name_encrypted, description_encrypted, body_blob_id FROM note_templates", [&](db::Statement& s) {
    std::string id = *s.get_text(0);
    out["template/" + id + "/name"] = open(*s.get_optional_blob(1));
    out["template/" + id + "/description"] = open(*s.get_optional_blob(2));
    out["template/" + id + "/body"] = open_file(vault::blob_path(dir, *s.get_text(3)));
  });
  // Revision files lie in a folder for their note, so the path needs the note id as well as the
  // blob id.
  each("SELECT id, note_id, blob_id FROM revisions", [&](db::Statement& s) {
    out["revision/" + std::to_string(*s.get_int64(0))] =
        open_file(vault::revision_dir(dir, *s.get_text(1)) / (*s.get_text(2) + ".bin"));
  });
  out["search_index"] = open_file(dir / "search_index.bin");
  return out;
}

// Collects relative paths of regular files only. Equal sets mean that no file was added or lost;
// they say nothing about contents, which snapshot() covers.
std::set<std::string> files_under(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), dir).string());
  }
  return out;
}

class PasswordChange : public ::testing::Test {
 protected:
  PasswordChange() : env(temp.path()), state(env.env()) {}

  // The order matters: seal() encrypts with old_keys, so the session keys must be copied before
  // fill_vault() writes anything. The recovery words are kept to show later that a change makes
  // them useless.
  void SetUp() override {
    ASSERT_TRUE(create_vault(SecretString("old password"), state).ok());
    ASSERT_TRUE(unlock_vault(SecretString("old password"), state, desktop).ok());
    old_words = *generate_recovery_key(state);
    old_keys = *state.copy_session_keys();
    fill_vault();
  }

  fs::path dir() const { return temp.path() / "Documents" / "Grix"; }
  Bytes seal(std::string_view text) { return *crypto::encrypt_data(old_keys.vault_key(), as_bytes(text)); }
  // Returns the id to store in the row that names the file. It uses EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  std::string write_blob(const fs::path& folder, std::string_view text) {
    std::string id = crypto::new_uuid_v4();
    fs::create_directories(folder);
    EXPECT_TRUE(write_new_file(folder / (id + ".bin"), seal(text)).ok());
    return id;
  }

  // One of everything the re-key touches, including the odd stored forms.
  void fill_vault() {
    // Rows are written with SQL directly, so that exact stored forms, such as NULL beside a
    // zero-length blob, can be chosen.
    auto conn = db::Connection::open(vault::database_path(dir()), db::OpenMode::kMustExist);
    const fs::path blobs = vault::blobs_dir(dir());
    auto note = [&](const std::string& id, std::string_view title, const std::optional<Bytes>& tags) {
      ASSERT_TRUE(conn->execute("INSERT INTO notes (id, title_encrypted, body_blob_id, tag_hashes, created_at, "
                                "updated_at, tags_encrypted) VALUES (?1, ?2, ?3, '[]', 1, 2, ?4)",
                                id, seal(title), write_blob(blobs, std::string("body of ") + std::string(title)), tags)
                      .ok());
    };
    note(note_with_tags, "tagged", seal(R"(["Work","ideas"])"));
    // An empty Bytes is stored as a zero-length blob and std::nullopt as NULL. Both mean "no
    // tags", and after a change both must be NULL, which gives the count of 2 in the re-key test.
    note(crypto::new_uuid_v4(), "zero-length tags", Bytes());
    // This value decrypts properly but is an object, not a list of tags. Its text must survive a
    // change unaltered, while its hashes come out as "[]".
    note(note_with_odd_tags, "tags not an array", seal(R"({"a":1})"));
    note(crypto::new_uuid_v4(), "no tags", std::nullopt);
    ASSERT_TRUE(conn->execute("INSERT INTO file_folders (id, name_encrypted, created_at, updated_at) VALUES (?1, ?2, "
                              "1, 1)",
                              crypto::new_uuid_v4(), seal("Scans"))
                    .ok());
    auto attachment = [&](std::string_view name, const std::optional<Bytes>& mime, const std::optional<Bytes>& tags) {
      ASSERT_TRUE(conn->execute("INSERT INTO attachments (id, name_encrypted, mime_type_encrypted, blob_id, "
                                "size_plaintext, created_at, tags_encrypted) VALUES (?1, ?2, ?3, ?4, 5, 1, ?5)",
                                crypto::new_uuid_v4(), seal(name), mime,
                                write_blob(blobs, std::string("content of ") + std::string(name)), tags)
                      .ok());
    };
    // Three attachments cover the forms of the optional columns: a sealed value, NULL and zero
    // length. Only the last has a zero-length tag value.
    attachment("photo.png", seal("image/png"), seal(R"(["holiday"])"));
    attachment("no-mime.bin", std::nullopt, std::nullopt);
    attachment("empty-mime.bin", Bytes(), Bytes());
    ASSERT_TRUE(conn->execute("INSERT INTO note_templates (id, name_encrypted, description_encrypted, body_blob_id, "
                              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 1, 1)",
                              crypto::new_uuid_v4(), seal("Meeting"), seal("Agenda and notes"),
                              write_blob(blobs, "template body"))
                    .ok());
    const fs::path revisions = vault::revision_dir(dir(), note_with_tags);
    ASSERT_TRUE(conn->execute("INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES (?1, ?2, x'00', 1)",
                              note_with_tags, write_blob(revisions, "an older body"))
                    .ok());
    // No file is written for this id. A change must carry on past a missing revision file, whereas
    // a missing note body stops it.
    ASSERT_TRUE(conn->execute("INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES (?1, ?2, x'00', 2)",
                              note_with_tags, crypto::new_uuid_v4())
                    .ok());  // its file is missing
    ASSERT_TRUE(write_new_file(dir() / "search_index.bin", seal(R"([{"id":"x","title":"tagged"}])")).ok());
    // Taken last, so that it includes all planted rows, the search index and the "<missing>" entry
    // of the second revision.
    before = snapshot(dir(), old_keys);
  }

  // With the default empty hook nothing is injected. On success the result holds the new recovery
  // words.
  Result<std::vector<std::string>> change(const vault::FaultHook& fault = {}) {
    return change_password(SecretString("old password"), SecretString("new password"), state, fault);
  }
  // Works on the vault folder and hands the keys back without putting them in `state`, so a test
  // can try both passwords and still compare the session keys.
  Result<crypto::KeySet> unlock_with(std::string_view password) {
    return vault::unlock_with_password(password, dir(), state.env().vault_env());
  }
  std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  testing::TempDir temp;
  testing::TestEnv env;
  app::AppState state;
  testing::FakeDesktop desktop;
  std::vector<std::string> old_words;
  crypto::KeySet old_keys;
  // Chosen before SetUp() runs, so the tests can find these two rows again by id.
  std::string note_with_tags = crypto::new_uuid_v4();
  std::string note_with_odd_tags = crypto::new_uuid_v4();
  std::map<std::string, std::string> before;
};

TEST_F(PasswordChange, ReKeysEverythingAndOnlyTheNewSecretsOpenTheVault) {
  // Must be read before the change, because the old names are gone afterwards.
  const auto old_blob_files = files_under(vault::blobs_dir(dir()));
  auto words = change();
  ASSERT_TRUE(words.ok()) << words.message();
  ASSERT_EQ(words->size(), 24u);
  // A change leaves the session unlocked with the new keys, so they can be taken from the state
  // without another unlock.
  auto new_keys = *state.copy_session_keys();
  EXPECT_NE(new_keys, old_keys);

  // The MAC covers the final database under the new integrity key: the next unlock needs no
  // integrity check.
  auto mac = crypto::hmac_sha256(new_keys.integrity_key(), *read_file(vault::database_path(dir())));
  EXPECT_EQ(*read_file(vault::mac_path(dir())), Bytes(mac.begin(), mac.end()));

  EXPECT_EQ(snapshot(dir(), new_keys), before);
  // The replaced blob files are gone; as many new ones took their place.
  const auto new_blob_files = files_under(vault::blobs_dir(dir()));
  // Equal counts alone would also fit files rewritten in place. Together with the check that no
  // old name remains, they show that each blob went to a new file.
  EXPECT_EQ(new_blob_files.size(), old_blob_files.size());
  for (const auto& old_file : old_blob_files) EXPECT_EQ(new_blob_files.count(old_file), 0u) << old_file;
  // The reverse check: nothing may still open with the old keys. The two exempt markers stand for
  // values where there was nothing to decrypt.
  for (const auto& [key, value] : snapshot(dir(), old_keys)) {
    if (value != "<none>" && value != "<missing>") {
      EXPECT_EQ(value, "<undecryptable>") << key;
    }
  }

  // Stored forms: zero-length tags become NULL, NULL and zero-length MIME types become NULL, an
  // attachment's empty tag value stays.
  EXPECT_EQ(testing::query_int(dir(), "SELECT COUNT(*) FROM notes WHERE tags_encrypted IS NULL"), 2);
  EXPECT_EQ(testing::query_int(dir(), "SELECT COUNT(*) FROM attachments WHERE mime_type_encrypted IS NULL"), 2);
  // Only "empty-mime.bin" counts. The tags of "no-mime.bin" are NULL, and in SQL length(NULL) is
  // NULL, not 0.
  EXPECT_EQ(testing::query_int(dir(), "SELECT COUNT(*) FROM attachments WHERE length(tags_encrypted) = 0"), 1);
  auto hashes = [&](const std::string& id) {
    auto conn = db::Connection::open(vault::database_path(dir()), db::OpenMode::kMustExist);
    auto stmt = conn->prepare("SELECT tag_hashes FROM notes WHERE id = ?1");
    (void)stmt->bind_all(id);
    (void)stmt->step_row();
    return *stmt->get_text(0);
  };
  // Computed afresh with the new index key, so hashes merely carried over from the old key would
  // fail here.
  EXPECT_EQ(hashes(note_with_tags),
            crypto::tag_hashes_json(crypto::hash_tags(new_keys.index_key(), {"Work", "ideas"})));
  EXPECT_EQ(hashes(note_with_odd_tags), "[]");

  EXPECT_EQ(unlock_with("old password").message(), "Invalid password");
  auto reopened = unlock_with("new password");
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_EQ(*reopened, new_keys);

  // Locking first means that the session keys compared below can only come from the recovery, not
  // from the change itself.
  lock_vault(state);
  EXPECT_EQ(recover_vault_with_key(SecretString(join(old_words)), state, desktop).message(),
            "Invalid recovery words or corrupted recovery data");
  EXPECT_TRUE(recover_vault_with_key(SecretString(join(*words)), state, desktop).ok());
  EXPECT_EQ(state.copy_session_keys(), new_keys);
  EXPECT_TRUE(env.reports->empty());
}

TEST_F(PasswordChange, AWrongCurrentPasswordChangesNothingButTheCounter) {
  // Only file names are compared: the database's own bytes do change, since the failed attempt is
  // counted in rate_limit.
  auto files = files_under(dir());
  auto result = change_password(SecretString("not it"), SecretString("new password"), state);
  EXPECT_EQ(result.message(), "Invalid password");
  EXPECT_EQ(testing::query_int(dir(), "SELECT fail_count FROM rate_limit"), 1);
  EXPECT_EQ(snapshot(dir(), old_keys), before);
  EXPECT_EQ(files_under(dir()), files);
}

TEST_F(PasswordChange, AFailureBeforeTheCommitLeavesTheVaultAsItWas) {
  // Each point, and for blob writes each of the eight new files.
  std::vector<std::pair<std::string, int>> faults;
  // The revision without a file writes no blob, so the nine planted files give nine hits of this
  // point.
  for (int n = 1; n <= 9; ++n) faults.emplace_back("blob-written", n);  // 4 notes, 3 files, 1 template, 1 revision
  for (std::string_view point : vault::kRekeyPointsBeforeCommit) {
    if (point != "blob-written") faults.emplace_back(std::string(point), 1);
  }
  const auto files = files_under(dir());
  const auto keys_before = state.copy_session_keys();
  // The vault is not reset between cases. Each starts from what the last failed change left, so
  // damage or a stray file from one would also show in those that follow.
  for (const auto& [point, nth] : faults) {
    int seen = 0;
    auto result = change([&, p = point, n = nth](std::string_view at) -> Status {
      // `seen` rises only when the point matches, because && stops at the first false. For
      // "blob-written" with n = 3, two writes pass and the third fails.
      if (at == p && ++seen == n) return make_error("injected failure at " + p);
      return ok_status();
    });
    ASSERT_FALSE(result.ok()) << point << " #" << nth;
    EXPECT_EQ(result.message(), "injected failure at " + point);
    EXPECT_EQ(files_under(dir()), files) << point << " #" << nth;
    EXPECT_EQ(snapshot(dir(), old_keys), before) << point << " #" << nth;
    EXPECT_EQ(state.copy_session_keys(), keys_before);
    EXPECT_EQ(unlock_with("new password").message(), "Invalid password");
    EXPECT_TRUE(unlock_with("old password").ok()) << point;
  }
}

class PasswordChangeAfterCommit : public PasswordChange, public ::testing::WithParamInterface<std::string_view> {};

// Once the database is committed there is no way back to the old password, so a failed clean-up
// step must not make the change fail. The caller still gets the new words, and the failure goes to
// the reports.
TEST_P(PasswordChangeAfterCommit, FailureIsReportedAndTheNewPasswordHolds) {
  const std::string_view point = GetParam();
  auto result = change([&](std::string_view at) -> Status { return at == point ? make_error("injected") : ok_status(); });
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->size(), 24u);
  ASSERT_EQ(env.reports->size(), 1u);
  EXPECT_NE(env.reports->front().find("injected"), std::string::npos);
  EXPECT_EQ(unlock_with("old password").message(), "Invalid password");
  auto keys = unlock_with("new password");
  ASSERT_TRUE(keys.ok()) << keys.message();
  auto expected = before;
  // The old index file is still in place here, sealed with the old key: it is present but
  // unreadable, hence not "<missing>".
  if (point == "install-index") expected["search_index"] = "<undecryptable>";  // the page rebuilds it
  EXPECT_EQ(snapshot(dir(), *keys), expected);
}

INSTANTIATE_TEST_SUITE_P(EachStep, PasswordChangeAfterCommit, ::testing::ValuesIn(vault::kRekeyPointsAfterCommit),
                         [](const ::testing::TestParamInfo<std::string_view>& param_info) {
                           std::string name(param_info.param);
                           // Test names may hold only letters, digits and underscores, so
                           // "install-index" becomes "install_index".
                           for (char& c : name) if (c == '-') c = '_';
                           return name;
                         });

// The number of blob files below "blobs".
std::size_t blob_file_count(const fs::path& dir) {
  std::size_t count = 0;
  // The prefix also matches "blobs/revisions/...", so revision files are counted too.
  for (const std::string& file : files_under(dir)) count += file.starts_with("blobs/") ? 1 : 0;
  return count;
}

TEST_F(PasswordChange, ACrashAtAnyStepIsFinishedOrUndoneAtTheNextStart) {
  // Kept beside the vault's folder tree, not inside it, so reset() can delete the vault without
  // losing the copy.
  const fs::path pristine = temp.path() / "pristine";
  fs::copy(dir(), pristine, fs::copy_options::recursive);
  const auto reset = [&] {
    fs::remove_all(dir());
    fs::copy(pristine, dir(), fs::copy_options::recursive);
  };
  const std::size_t blob_files = blob_file_count(dir());
  const testing::Change change_it = [&](const vault::FaultHook& fault) { (void)change(fault); };
  const std::vector<std::string> points = testing::fault_points_of(change_it);
  // "in-transaction" is the last point before the commit takes effect; the points after it belong
  // to the clean-up.
  const auto commit = std::find(points.begin(), points.end(), "in-transaction");
  ASSERT_NE(commit, points.end());
  ASSERT_EQ(points.end() - commit - 1, 3);  // the clean-up steps after the commit
  for (std::size_t n = 1; n <= points.size(); ++n) {
    const std::string what = "step " + std::to_string(n) + " (" + points[n - 1] + ")";
    // Needed each time: a crash after the commit leaves a vault that "old password" no longer
    // opens, and the next change would stop at once.
    reset();
    ASSERT_TRUE(testing::crash_at(change_it, n)) << what;
    ASSERT_TRUE(tidy_vault_folder(dir(), {}).ok()) << what;  // what the next start does

    for (const auto& item : fs::directory_iterator(dir())) {
      const std::string name = item.path().filename().string();
      // A stale "grix.db-journal" may stay: SQLite's own, ignored and replaced at its next write.
      EXPECT_TRUE(name == "grix.db" || name == "grix.db.mac" || name == "blobs" || name == "search_index.bin" ||
                  name == "grix.db-journal")
          << what << ": " << name;
    }
    // n counts from 1 and the iterator offset from 0. If "in-transaction" were at offset 8, it
    // would be step 9: a crash there gives 9 > 9, not committed, and step 10 is the first that
    // needs the new password.
    const bool committed = n > static_cast<std::size_t>(commit - points.begin()) + 1;
    auto keys = unlock_with(committed ? "new password" : "old password");
    ASSERT_TRUE(keys.ok()) << what << ": " << keys.message();
    EXPECT_EQ(unlock_with(committed ? "old password" : "new password").message(), "Invalid password") << what;
    // The search index must be readable as well, even after a crash at "install-index": unlike a
    // reported failure there, an interrupted swap is completed at the next start.
    EXPECT_EQ(snapshot(dir(), *keys), before) << what;
    // The count catches a lost file or a surplus one; the next check makes sure that the files
    // present are those the rows name.
    EXPECT_EQ(blob_file_count(dir()), blob_files) << what;
    EXPECT_EQ(testing::unreferenced_blob_files(dir()), std::set<std::string>{}) << what;
  }
}

TEST_F(PasswordChange, AMissingNoteBodyStopsTheChangeBeforeAnythingChanges) {
  {
    // The inner scope closes the statement and the connection before the change opens the database
    // itself.
    auto conn = db::Connection::open(vault::database_path(dir()), db::OpenMode::kMustExist);
    // Whichever note comes first will do, since each note needs its body.
    auto stmt = conn->prepare("SELECT body_blob_id FROM notes LIMIT 1");
    ASSERT_TRUE(stmt->step_row().ok());
    fs::remove(vault::blob_path(dir(), *stmt->get_text(0)));
  }
  const auto files = files_under(dir());
  EXPECT_EQ(change().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(files_under(dir()), files);
  EXPECT_TRUE(unlock_with("old password").ok());
}

TEST_F(PasswordChange, WorksOnALockedVaultAndLeavesItUnlocked) {
  lock_vault(state);
  auto words = change();
  ASSERT_TRUE(words.ok()) << words.message();
  EXPECT_TRUE(state.is_unlocked());
  // "old password" is no longer right by now, yet the error is about the vault: the missing path
  // is noticed before the password matters.
  state.clear_vault_path();
  EXPECT_EQ(change().message(), "Vault not initialized");
}

}  // namespace
}  // namespace grix::commands
