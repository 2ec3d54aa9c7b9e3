/*
 * Checks the revisions kept of a note's body: capturing, listing, reading, restoring, deleting and
 * pruning to thirty. A revision is a database row plus a file named by the row's blob_id, and the
 * tests look at both, since either can be missing or refused on its own. The fixture holds one
 * unlocked vault with one note; tests save a body, capture it as a separate step, then alter rows
 * by SQL or files on disk to reach unusual states. The last test asks SQLite how it would run the
 * per-note queries.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/random.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "support/unlocked_vault.h"
#include "util/file_io.h"
#include "util/json_writer.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

using testing::UnlockedVault;

class Revisions : public ::testing::Test {
 protected:
  // Needs the vault's session, so vault has to stay declared before note: members are initialized
  // in declaration order.
  Revisions() : note(*create_note(vault.session(), "title", "body 0", std::nullopt, std::nullopt)) {}

  // A failed ASSERT leaves only this helper; the calling test runs on and is marked as failed.
  void save(const std::string& body) {
    ASSERT_TRUE(update_note(vault.session(), note, "title", body, std::nullopt).ok());
  }
  // Saves `body` and captures it, as the page does after a save.
  void save_and_capture(const std::string& body) {
    save(body);
    auto captured = capture_revision(vault.session(), note);
    ASSERT_TRUE(captured.ok()) << captured.message();
  }
  // Sorted upwards, unlike the listing itself. Ids grow with each capture here, so the front is
  // the oldest revision and the back the newest.
  std::vector<std::int64_t> revision_ids() {
    auto list = list_revisions(vault.session(), note);
    EXPECT_TRUE(list.ok()) << list.message();
    std::vector<std::int64_t> ids;
    for (const auto& info : *list) ids.push_back(info.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::size_t revision_files() { return UnlockedVault::entries(vault::revision_dir(vault.dir(), note)).size(); }
  // Reads the name from the row, so it has to be called while the row still exists.
  std::string revision_file_of(std::int64_t id) {
    return vault.text("SELECT blob_id FROM revisions WHERE id = " + std::to_string(id)) + ".bin";
  }
  bool has_revision_file(std::int64_t id) {
    auto files = UnlockedVault::entries(vault::revision_dir(vault.dir(), note));
    return std::find(files.begin(), files.end(), revision_file_of(id)) != files.end();
  }

  UnlockedVault vault;
  std::string note;
};

TEST_F(Revisions, ACaptureIsAByteCopyOfTheBodyFile) {
  ASSERT_TRUE(capture_revision(vault.session(), note).ok());
  auto list = list_revisions(vault.session(), note);
  ASSERT_EQ(list->size(), 1u);
  const auto copy = vault::revision_dir(vault.dir(), note) / revision_file_of((*list)[0].id);
  EXPECT_EQ(*read_file(copy), *read_file(vault.body_file(note)));
  // The nonce column holds twelve zero bytes: the file is copied with its encryption as it is, and
  // reading the revision back does not depend on this column.
  EXPECT_EQ(vault.count("SELECT nonce = zeroblob(12) FROM revisions"), 1);
  EXPECT_EQ(*get_revision(vault.session(), (*list)[0].id), "body 0");
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 0);  // captures are not saves
}

class RevisionCap : public Revisions, public ::testing::WithParamInterface<int> {};

// The ids of a fresh vault start at 1 without gaps, which makes the survivors predictable. With 31
// captures 30 are kept, the smallest id is 31 - 30 + 1 = 2, and its body is "body 1"; with 29
// nothing is pruned and the oldest is still "body 0".
TEST_P(RevisionCap, KeepsTheNewestThirty) {
  const int captures = GetParam();
  for (int i = 0; i < captures; ++i) save_and_capture("body " + std::to_string(i));
  auto ids = revision_ids();
  const auto kept = static_cast<std::size_t>(std::min(captures, 30));
  ASSERT_EQ(ids.size(), kept);
  EXPECT_EQ(revision_files(), kept);
  EXPECT_EQ(vault.count("SELECT MIN(id) FROM revisions"), captures - static_cast<int>(kept) + 1);
  // The oldest kept is the body of that capture.
  EXPECT_EQ(*get_revision(vault.session(), ids.front()), "body " + std::to_string(captures - static_cast<int>(kept)));
}

// One below the cap, at it, one above and well above.
INSTANTIATE_TEST_SUITE_P(Captures, RevisionCap, ::testing::Values(29, 30, 31, 35));

TEST_F(Revisions, PruningASecondsWorthTakesTheOldestIdsFirst) {
  for (int i = 0; i < 35; ++i) save_and_capture("body " + std::to_string(i));
  // Rows beyond the cap, all of one second, as a foreign or imported vault may hold.
  ASSERT_EQ(vault.count("SELECT COUNT(*) FROM revisions"), 30);
  const auto body = *read_file(vault.body_file(note));
  // Plain SQL goes around the pruning that a capture does, which is the way to get 35 rows. Each
  // row gets a real file, so that the file count at the end shows that pruning removes files too.
  for (int i = 0; i < 5; ++i) {
    const std::string blob_id = crypto::new_uuid_v4();
    ASSERT_TRUE(write_new_file(vault::revision_dir(vault.dir(), note) / (blob_id + ".bin"), body).ok());
    vault.sql("INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES ('" + note + "', '" + blob_id +
              "', zeroblob(12), 0)");
  }
  // The rows just inserted carry time 0 and would be the oldest by time. With one time for all,
  // only the id decides: ids 6 to 40 are present, and 6 to 10 have to go.
  vault.sql("UPDATE revisions SET created_at = 1000");
  const auto before = revision_ids();
  ASSERT_EQ(before.size(), 35u);
  ASSERT_TRUE(prune_revisions(vault.session(), note).ok());
  const auto after = revision_ids();
  EXPECT_EQ(after, std::vector<std::int64_t>(before.begin() + 5, before.end()));
  EXPECT_EQ(revision_files(), 30u);
  ASSERT_TRUE(prune_revisions(vault.session(), note).ok());  // at the cap: nothing to do
  EXPECT_EQ(revision_ids(), after);
}

TEST_F(Revisions, ListingIsNewestFirstWithTheOwnFileSizeOfEachRevision) {
  save_and_capture("short");
  save_and_capture(std::string(1000, 'x'));
  save_and_capture("mid-size body");
  // Ids 1 and 2 share the time 500, while id 3, the highest, is moved back to 400. The expected
  // order 2, 1, 3 shows that time decides first and the id only within the same second.
  vault.sql("UPDATE revisions SET created_at = 500");
  vault.sql("UPDATE revisions SET created_at = 400 WHERE id = (SELECT MAX(id) FROM revisions)");
  auto list = list_revisions(vault.session(), note);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  const auto ids = revision_ids();
  // Same second: the later id is the newer one.
  EXPECT_EQ((*list)[0].id, ids[1]);
  EXPECT_EQ((*list)[1].id, ids[0]);
  EXPECT_EQ((*list)[2].id, ids[2]);
  // The size is that of the encrypted file, 28 bytes more than the text: "short" gives 33, and the
  // 13 letters of the last body give the 41 in the JSON below.
  EXPECT_EQ((*list)[0].size, 1000 + 28);
  EXPECT_EQ((*list)[1].size, 5 + 28);
  EXPECT_EQ((*list)[2].size, 13 + 28);
  EXPECT_EQ(json::to_text((*list)[2]),
            R"({"id":)" + std::to_string(ids[2]) + R"(,"note_id":")" + note + R"(","created_at":400,"size":41})");

  // An unknown note and a text that is no id both give an empty list, not an error.
  EXPECT_TRUE(list_revisions(vault.session(), crypto::new_uuid_v4())->empty());
  EXPECT_TRUE(list_revisions(vault.session(), "not an id")->empty());
}

TEST_F(Revisions, CapturingANoteWithoutItsBodyFileWritesNothing) {
  std::filesystem::remove(vault.body_file(note));
  EXPECT_EQ(capture_revision(vault.session(), note).message(), "No such file or directory (os error 2)");
  // Even the note's revision folder must not appear, so the body has to be found before anything
  // is created.
  EXPECT_FALSE(std::filesystem::exists(vault::revision_dir(vault.dir(), note)));
  EXPECT_EQ(capture_revision(vault.session(), crypto::new_uuid_v4()).message(), "Query returned no rows");
}

TEST_F(Revisions, ACaptureWhoseRowCannotBeInsertedLeavesNoFile) {
  // RAISE(ABORT) fails the insert with the trigger's own text, which has to reach the caller
  // unchanged.
  vault.sql("CREATE TRIGGER refuse BEFORE INSERT ON revisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(capture_revision(vault.session(), note).message(), "refused");
  EXPECT_EQ(revision_files(), 0u);
}

TEST_F(Revisions, UnreadableRevisionBodies) {
  save_and_capture("x");
  const std::int64_t id = revision_ids()[0];
  const auto file = vault::revision_dir(vault.dir(), note) / revision_file_of(id);

  // Properly encrypted, but 0xC0 0xAF is never valid UTF-8. This case succeeds with a placeholder
  // text, while a file that cannot be decrypted or found is an error.
  ASSERT_TRUE(write_file_atomic(file, vault.seal("\xc0\xaf")).ok());
  EXPECT_EQ(*get_revision(vault.session(), id), "[invalid utf8]");

  // Longer than the 28 bytes that encryption adds, so the file is not refused merely for being too
  // short.
  ASSERT_TRUE(write_file_atomic(file, crypto::random_bytes(60)).ok());
  EXPECT_EQ(get_revision(vault.session(), id).message(), "failed to decrypt revision body");

  std::filesystem::remove(file);
  EXPECT_EQ(get_revision(vault.session(), id).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(get_revision(vault.session(), id + 100).message(), "Query returned no rows");
}

TEST_F(Revisions, RestoringKeepsTheCurrentBodyAsARevision) {
  save_and_capture("first");
  const std::int64_t first = revision_ids()[0];
  save("second");
  // Puts the time far back; otherwise a restore within the same second as the save could not be
  // told from one that leaves updated_at alone.
  vault.sql("UPDATE notes SET updated_at = 100");
  ASSERT_TRUE(restore_revision(vault.session(), first).ok());

  auto restored = get_note(vault.session(), note);
  EXPECT_EQ(restored->body, "first");
  EXPECT_EQ(restored->title, "title");
  // The clock may move on a second between the restore and this check.
  EXPECT_GE(restored->updated_at, vault::unix_now() - 1);
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 2);  // the two saves, not the restore
  const auto ids = revision_ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(*get_revision(vault.session(), ids[1]), "second");
  EXPECT_EQ(*get_revision(vault.session(), first), "first");  // the restored one stays
}

TEST_F(Revisions, RestoringTheOldestOfThirtyPrunesItOnlyAfterTheBodyIsWritten) {
  for (int i = 0; i < 30; ++i) save_and_capture("body " + std::to_string(i));
  save("current");
  // The vault is full with ids 1 to 30. Restoring id 1 first captures "current" as id 31, which
  // makes id 1 the one beyond the cap. Pruned before its body was in place, it would be lost for
  // the very restore that asked for it.
  const std::int64_t oldest = revision_ids()[0];
  ASSERT_TRUE(restore_revision(vault.session(), oldest).ok());
  EXPECT_EQ(get_note(vault.session(), note)->body, "body 0");
  const auto ids = revision_ids();
  EXPECT_EQ(ids.size(), 30u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), oldest), 0);
  EXPECT_EQ(revision_files(), 30u);
  EXPECT_EQ(*get_revision(vault.session(), ids.back()), "current");
}

TEST_F(Revisions, ANoteWithoutItsBodyFileCanStillBeRestored) {
  save_and_capture("wanted");
  const std::int64_t id = revision_ids()[0];
  // A capture on its own reports this missing file as an error; a restore has to go on, since it
  // is the way to get the note back.
  std::filesystem::remove(vault.body_file(note));
  ASSERT_TRUE(restore_revision(vault.session(), id).ok());
  EXPECT_EQ(get_note(vault.session(), note)->body, "wanted");
  EXPECT_EQ(revision_ids().size(), 1u);  // nothing to keep, so nothing was captured
}

TEST_F(Revisions, ARestoreThatFailsMidWriteLeavesTheBodyAsItWas) {
  save_and_capture("old");
  save("current");
  const vault::FileWriter failing(testing::write_half_then_fail);
  EXPECT_FALSE(restore_revision(vault.session(), revision_ids()[0], failing).ok());
  // Reading the note decrypts its body file, so half-written bytes there would show up as an
  // error.
  EXPECT_EQ(get_note(vault.session(), note)->body, "current");
}

TEST_F(Revisions, RestoringAMissingRevisionChangesNothing) {
  save_and_capture("x");
  EXPECT_EQ(restore_revision(vault.session(), 999).message(), "Query returned no rows");
  const std::int64_t id = revision_ids()[0];
  std::filesystem::remove(vault::revision_dir(vault.dir(), note) / revision_file_of(id));
  EXPECT_EQ(restore_revision(vault.session(), id).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(get_note(vault.session(), note)->body, "x");
  // Still one revision: a restore whose source cannot be read leaves no extra copy of the current
  // body behind.
  EXPECT_EQ(revision_ids().size(), 1u);
}

TEST_F(Revisions, DeletingARevisionTakesItsRowThenItsFile) {
  save_and_capture("a");
  save_and_capture("b");
  const auto ids = revision_ids();
  ASSERT_TRUE(delete_revision(vault.session(), ids[0]).ok());
  EXPECT_EQ(revision_ids(), std::vector<std::int64_t>{ids[1]});
  EXPECT_EQ(revision_files(), 1u);

  // A row whose file is already gone is still deleted.
  std::filesystem::remove(vault::revision_dir(vault.dir(), note) / revision_file_of(ids[1]));
  ASSERT_TRUE(delete_revision(vault.session(), ids[1]).ok());
  EXPECT_TRUE(revision_ids().empty());
  EXPECT_EQ(delete_revision(vault.session(), ids[1]).message(), "Query returned no rows");
}

// The file may go only once the row is gone; the other order would leave a listed revision that
// cannot be read or restored.
TEST_F(Revisions, AFailedRowDeletionKeepsTheRevisionFile) {
  save_and_capture("a");
  const std::int64_t id = revision_ids()[0];
  vault.sql("CREATE TRIGGER refuse BEFORE DELETE ON revisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(delete_revision(vault.session(), id).message(), "refused");
  EXPECT_TRUE(has_revision_file(id));
  EXPECT_EQ(*get_revision(vault.session(), id), "a");
}

TEST_F(Revisions, IdsThatAreNotUuidsNeverBecomePaths) {
  save_and_capture("a");
  const std::int64_t id = revision_ids()[0];
  // The blob_id becomes part of a file path, so a value with ../ could lead out of the vault.
  // Reading and restoring refuse it, but listing shows the row with size 0 and deleting succeeds,
  // so one bad row neither hides the others nor stays forever.
  vault.sql("UPDATE revisions SET blob_id = '../../../../outside'");
  EXPECT_EQ(get_revision(vault.session(), id).message(), vault::kInvalidIdText);
  EXPECT_EQ(restore_revision(vault.session(), id).message(), vault::kInvalidIdText);
  auto list = list_revisions(vault.session(), note);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0].size, 0);
  EXPECT_TRUE(delete_revision(vault.session(), id).ok());
}

}  // namespace
}  // namespace grix::notes

namespace grix::notes {
namespace {

// The per-note revision queries must not read every revision of the vault, nor sort afterwards.
TEST(RevisionQueries, UseTheNoteIndex) {
  testing::UnlockedVault vault;
  auto conn = vault::open_database(vault::database_path(vault.dir()));
  ASSERT_TRUE(conn.ok());
  for (const char* query :
       {"SELECT COUNT(*) FROM revisions WHERE note_id = ?1",
        "SELECT id, blob_id FROM revisions WHERE note_id = ?1 ORDER BY created_at ASC, id ASC LIMIT ?2",
        "SELECT id, note_id, created_at, blob_id FROM revisions WHERE note_id = ?1 ORDER BY created_at DESC, id DESC"}) {
    // EXPLAIN QUERY PLAN describes the steps without running the query, so the parameters can stay
    // unbound. Column 3 holds the text of each step.
    auto plan = conn->prepare(std::string("EXPLAIN QUERY PLAN ") + query);
    ASSERT_TRUE(plan.ok()) << plan.message();
    std::string steps;
    while (*plan->step()) steps += *plan->get_text(3) + "; ";
    EXPECT_NE(steps.find("INDEX revisions_by_note"), std::string::npos) << query << ": " << steps;
    // SQLite names a temporary B-tree when it has to sort the rows itself. Its absence means that
    // the index already delivers them by created_at and id, in both directions.
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << query << ": " << steps;
  }
}

}  // namespace
}  // namespace grix::notes
