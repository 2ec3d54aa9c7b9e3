/*
 * Runs the note functions and the export writer against temporary directories and checks what they
 * leave behind. A note's title, folder, tags and times sit in a database row, while its body sits
 * in a file of its own, so the tests look at the functions' results, the raw columns and the files
 * on disk together. Damage is done behind the functions' back, by SQL or by touching files, before
 * they are called again. The failure tests hold both halves to one rule: a refused or broken write
 * must leave row and body as they were, with no stray file.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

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
using Tags = std::vector<std::string>;

// The framework builds a new fixture for each test, so a test starts with a vault of its own. That
// is why queries without a WHERE clause can be used where a test has made a single note.
class Notes : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because ASSERT can only be used in functions that return void.
  // After a failure the test goes on with an empty id.
  std::string create(const std::string& title, const std::string& body,
                     const std::optional<std::string>& folder = std::nullopt,
                     const std::optional<Tags>& tags = std::nullopt) {
    auto id = create_note(vault.session(), title, body, folder, tags);
    EXPECT_TRUE(id.ok()) << id.message();
    return id.ok() ? *id : std::string();
  }
  // Relies on a new vault already having at least one folder; the lowest sort_order makes the
  // choice repeatable.
  std::string a_folder() { return vault.text("SELECT id FROM folders ORDER BY sort_order LIMIT 1"); }
  // Looks at the top level of the blobs folder only and skips subfolders, so the count stands for
  // files lying directly in it.
  std::size_t blob_files() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vault::blobs_dir(vault.dir()))) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  UnlockedVault vault;
};

TEST_F(Notes, AnEmptyVaultListsNoNotes) {
  auto notes = list_notes(vault.session());
  ASSERT_TRUE(notes.ok()) << notes.message();
  EXPECT_TRUE(notes->empty());
}

TEST_F(Notes, CreatedNoteReadsBackAndSerializesInTheRecordForms) {
  const std::string folder = a_folder();
  // The clock is read on both sides of the creation, so the check on created_at holds even if a
  // second passes in between.
  const std::int64_t before = vault::unix_now();
  const std::string id = create("Shopping", R"({"type":"doc"})", folder, Tags{"home", "Home"});
  const std::int64_t after = vault::unix_now();
  EXPECT_TRUE(vault::is_safe_id(id));

  auto note = get_note(vault.session(), id);
  ASSERT_TRUE(note.ok()) << note.message();
  EXPECT_EQ(note->title, "Shopping");
  EXPECT_EQ(note->body, R"({"type":"doc"})");
  EXPECT_EQ(note->folder_id, folder);
  EXPECT_EQ(note->tags, (Tags{"home", "Home"}));
  EXPECT_FALSE(note->pinned);
  EXPECT_GE(note->created_at, before);
  EXPECT_LE(note->created_at, after);
  EXPECT_EQ(note->created_at, note->updated_at);
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 0);

  // Creation and update time were just shown to be equal, so one string serves for both. The whole
  // text is compared, which also fixes the key order and the escaping of the quotes inside the
  // body.
  const std::string times = std::to_string(note->created_at);
  EXPECT_EQ(json::to_text(*note),
            R"({"id":")" + id + R"(","title":"Shopping","body":"{\"type\":\"doc\"}","folder_id":")" + folder +
                R"(","created_at":)" + times + R"(,"updated_at":)" + times + R"(,"tags":["home","Home"],"pinned":false})");

  // Pinning and unfiling change two fields before the list form is compared. That form has no
  // body, and a note without a folder gives null.
  ASSERT_TRUE(set_note_pinned(vault.session(), id, true).ok());
  ASSERT_TRUE(move_note_to_folder(vault.session(), id, std::nullopt).ok());
  auto listed = list_notes(vault.session());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  // Taken from the listing and not from the creation time, because moving the note refreshes
  // updated_at and the second may have changed since.
  const std::string updated = std::to_string((*listed)[0].updated_at);
  EXPECT_EQ(json::to_text(*listed),
            R"([{"id":")" + id + R"(","title":"Shopping","folder_id":null,"created_at":)" + times +
                R"(,"updated_at":)" + updated + R"(,"tags":["home","Home"],"pinned":true}])");
}

TEST_F(Notes, NoTagsAreStoredAsTheZeroLengthValueWithAnEmptyHashList) {
  // A missing tag list and an empty one must end up stored the same way, so both go through the
  // same checks.
  for (const std::optional<Tags>& tags : {std::optional<Tags>(), std::optional<Tags>(Tags{})}) {
    const std::string id = create("t", "b", std::nullopt, tags);
    const std::string where = " FROM notes WHERE id = '" + id + "'";
    // typeof tells a zero-length blob from an empty text, which has length 0 as well, and from
    // NULL. The expression gives 1 only if both conditions hold.
    EXPECT_EQ(vault.count("SELECT typeof(tags_encrypted) = 'blob' AND length(tags_encrypted) = 0" + where), 1);
    EXPECT_EQ(vault.text("SELECT tag_hashes" + where), "[]");
    EXPECT_EQ(get_note(vault.session(), id)->tags, Tags{});
  }
}

TEST_F(Notes, DuplicateTagsAndAnEmptyTitleAreKeptAsGiven) {
  const std::string id = create("", "body", std::nullopt, Tags{"x", "x"});
  // Even an empty title is sealed: 0 bytes of text plus 28 bytes that encryption adds. A length of
  // 0 would mean it was stored without encryption.
  EXPECT_EQ(vault.count("SELECT length(title_encrypted) FROM notes"), 28);
  EXPECT_EQ(get_note(vault.session(), id)->tags, (Tags{"x", "x"}));
  auto hashes = nlohmann::json::parse(vault.text("SELECT tag_hashes FROM notes"));
  // Both copies of the tag keep their own hash, and equal tags give equal hashes, here 64
  // characters long. Removing duplicates would shorten this list to 1.
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0].get<std::string>().size(), 64u);
  EXPECT_EQ((*list_notes(vault.session()))[0].title, "");
}

TEST_F(Notes, ANoteThatCannotBeInsertedLeavesNoBodyFileBehind) {
  const std::size_t files_before = blob_files();
  // A new UUID has the right form but names no folder, so the database refuses the row through its
  // foreign key. The file count must then match the one taken before the call.
  auto id = create_note(vault.session(), "t", "b", crypto::new_uuid_v4(), std::nullopt);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(blob_files(), files_before);
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM notes"), 0);
}

TEST_F(Notes, UnknownIdsFailTheReadsAndWriteNothing) {
  // The vault holds no notes here, so any well-formed id is unknown. Both calls that need an
  // existing row report it as missing.
  const std::string unknown = crypto::new_uuid_v4();
  EXPECT_EQ(get_note(vault.session(), unknown).message(), "Query returned no rows");
  EXPECT_EQ(update_note(vault.session(), unknown, "t", "b", std::nullopt).message(), "Query returned no rows");
  EXPECT_EQ(blob_files(), 0u);
  // Plain updates of nothing succeed, as does deleting nothing.
  EXPECT_TRUE(update_note_title(vault.session(), unknown, "t").ok());
  EXPECT_TRUE(move_note_to_folder(vault.session(), unknown, std::nullopt).ok());
  EXPECT_TRUE(set_note_pinned(vault.session(), unknown, true).ok());
  EXPECT_TRUE(delete_note(vault.session(), unknown).ok());
}

TEST_F(Notes, UnreadableTitlesDegradeInTheListButFailTheNote) {
  const std::string foreign = create("a", "body");
  const std::string not_utf8 = create("b", "body");
  // Two kinds of damage are prepared. Text sealed under a different key cannot be decrypted with
  // the vault's key, while the bytes ff fe are sealed properly but are not UTF-8 once decrypted.
  Bytes other_key = crypto::random_bytes(32);
  const Bytes sealed_elsewhere = *crypto::encrypt_data(crypto::KeyView(other_key.data(), 32), as_bytes("a"));
  const Bytes sealed_bad_text = vault.seal("\xff\xfe");
  {
    // The sealed values are bound as parameters because they are raw bytes that cannot be pasted
    // into SQL text. The block closes this connection before the notes are listed.
    auto conn = vault::open_database(vault::database_path(vault.dir()));
    ASSERT_TRUE(conn->execute("UPDATE notes SET title_encrypted = ?1 WHERE id = ?2", sealed_elsewhere, foreign).ok());
    ASSERT_TRUE(conn->execute("UPDATE notes SET title_encrypted = ?1 WHERE id = ?2", sealed_bad_text, not_utf8).ok());
  }
  auto notes = list_notes(vault.session());
  ASSERT_TRUE(notes.ok()) << notes.message();
  // Keyed by id, since both notes may carry the same update second and their order in the listing
  // says nothing here.
  std::map<std::string, std::string> titles;
  for (const auto& note : *notes) titles[note.id] = note.title;
  EXPECT_EQ(titles[foreign], "[encrypted]");
  EXPECT_EQ(titles[not_utf8], "[invalid utf8]");
  // A single read is stricter than the listing about a title that does not decrypt, but both give
  // the same placeholder for one that decrypts to invalid text.
  EXPECT_EQ(get_note(vault.session(), foreign).message(), "failed to decrypt note title");
  EXPECT_EQ(get_note(vault.session(), not_utf8)->title, "[invalid utf8]");
}

TEST_F(Notes, ANullTagHashListDoesNotFailTheListing) {
  create("a", "b");
  vault.sql("UPDATE notes SET tag_hashes = NULL");
  auto notes = list_notes(vault.session());
  ASSERT_TRUE(notes.ok()) << notes.message();
  EXPECT_EQ(notes->size(), 1u);
}

TEST_F(Notes, ARowOfTheWrongShapeFailsTheWholeListing) {
  create("a", "b");
  create("c", "d");
  // SQLite cannot turn 'yes' into a number and keeps it as text. The subquery picks the title of
  // one row, so the other note stays intact and the listing must still fail as a whole instead of
  // leaving out the bad row.
  vault.sql("UPDATE notes SET is_pinned = 'yes' WHERE title_encrypted IN (SELECT title_encrypted FROM notes LIMIT 1)");
  auto notes = list_notes(vault.session());
  ASSERT_FALSE(notes.ok());
  EXPECT_EQ(notes.message(), "Invalid column type Text at index: 6, name: is_pinned");
}

TEST_F(Notes, ListingIsNewestUpdateFirst) {
  const std::string a = create("a", "x");
  const std::string b = create("b", "x");
  const std::string c = create("c", "x");
  // Notes created in quick succession can share a second, so the times are set by hand. With a at
  // 10, b at 30 and c at 20 the expected order b, c, a matches neither creation order nor its
  // reverse.
  vault.sql("UPDATE notes SET updated_at = 10 WHERE id = '" + a + "'");
  vault.sql("UPDATE notes SET updated_at = 30 WHERE id = '" + b + "'");
  vault.sql("UPDATE notes SET updated_at = 20 WHERE id = '" + c + "'");
  auto notes = list_notes(vault.session());
  ASSERT_TRUE(notes.ok());
  ASSERT_EQ(notes->size(), 3u);
  EXPECT_EQ((*notes)[0].id, b);
  EXPECT_EQ((*notes)[1].id, c);
  EXPECT_EQ((*notes)[2].id, a);
}

TEST_F(Notes, MissingBodyFileFailsGetNoteWithTheFileSystemText) {
  const std::string id = create("a", "b");
  // Only the file goes; the row still points to it, so the error comes from opening the body.
  std::filesystem::remove(vault.body_file(id));
  EXPECT_EQ(get_note(vault.session(), id).message(), "No such file or directory (os error 2)");
}

TEST_F(Notes, UpdateReplacesTitleBodyAndFolderAndCountsTheSave) {
  const std::string folder = a_folder();
  const std::string id = create("old", "old body", folder);
  // An old time is planted so that a refreshed one can be told from one left alone; a value of 100
  // afterwards would mean the save did not touch it.
  vault.sql("UPDATE notes SET updated_at = 100");
  ASSERT_TRUE(update_note(vault.session(), id, "new", "new body", std::nullopt).ok());
  auto note = get_note(vault.session(), id);
  EXPECT_EQ(note->title, "new");
  EXPECT_EQ(note->body, "new body");
  EXPECT_EQ(note->folder_id, std::nullopt);  // a save without a folder unfiles the note
  // The save may have happened just before the clock moved on, hence the second of tolerance.
  EXPECT_GE(note->updated_at, vault::unix_now() - 1);
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 1);
  ASSERT_TRUE(update_note(vault.session(), id, "new", "again", folder).ok());
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 2);
  EXPECT_EQ(get_note(vault.session(), id)->folder_id, folder);
  EXPECT_EQ(blob_files(), 1u);  // each save's body replaces the one before
}

TEST_F(Notes, AnUpdateIntoAnUnknownFolderChangesNothing) {
  const std::string id = create("title", "body");
  // Here the planted time must survive, which shows that the row was not partly updated.
  vault.sql("UPDATE notes SET updated_at = 100");
  auto updated = update_note(vault.session(), id, "other", "other body", crypto::new_uuid_v4());
  EXPECT_EQ(updated.message(), "FOREIGN KEY constraint failed");
  auto note = get_note(vault.session(), id);
  EXPECT_EQ(note->title, "title");
  EXPECT_EQ(note->body, "body");
  EXPECT_EQ(note->updated_at, 100);
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 0);
  EXPECT_EQ(blob_files(), 1u);  // the body written for the refused save is gone again
}

TEST_F(Notes, ASaveThatFailsMidWriteLeavesTheOldNoteReadable) {
  // Old and new body have the same length but different letters, so a half-written body would show
  // up as a mixture or a cut-off text.
  const std::string id = create("title", std::string(100000, 'a'));
  vault.sql("UPDATE notes SET updated_at = 100");
  // Passed as the last argument of the save, this writer takes the place of the default one and
  // makes the body write fail.
  const vault::FileWriter failing(testing::write_half_then_fail);
  auto saved = update_note(vault.session(), id, "new title", std::string(100000, 'b'), std::nullopt, failing);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message(), "No space left on device (os error 28)");
  auto note = get_note(vault.session(), id);
  ASSERT_TRUE(note.ok()) << note.message();
  EXPECT_EQ(note->title, "title");
  EXPECT_EQ(note->body, std::string(100000, 'a'));
  EXPECT_EQ(note->updated_at, 100);
  EXPECT_EQ(blob_files(), 1u);  // no temporary file left beside the body
}

TEST_F(Notes, TitleMovesAndPinsTouchOnlyTheirColumns) {
  const std::string folder = a_folder();
  const std::string id = create("a", "b");
  // Pinning must keep this time, while renaming and moving must replace it. It is planted again
  // before the move, since the rename has already refreshed it.
  vault.sql("UPDATE notes SET updated_at = 100");
  ASSERT_TRUE(set_note_pinned(vault.session(), id, true).ok());
  EXPECT_EQ(vault.count("SELECT updated_at FROM notes"), 100);
  EXPECT_EQ(vault.count("SELECT is_pinned FROM notes"), 1);

  ASSERT_TRUE(update_note_title(vault.session(), id, "renamed").ok());
  EXPECT_GE(vault.count("SELECT updated_at FROM notes"), vault::unix_now() - 1);
  EXPECT_EQ(get_note(vault.session(), id)->body, "b");
  // A rename is not counted as a save; update_note is what raises this number.
  EXPECT_EQ(vault.count("SELECT revision_count FROM notes"), 0);

  vault.sql("UPDATE notes SET updated_at = 100");
  ASSERT_TRUE(move_note_to_folder(vault.session(), id, folder).ok());
  EXPECT_GE(vault.count("SELECT updated_at FROM notes"), vault::unix_now() - 1);
  // A refused move must leave the note in the folder that the previous call gave it.
  EXPECT_EQ(move_note_to_folder(vault.session(), id, crypto::new_uuid_v4()).message(),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(get_note(vault.session(), id)->folder_id, folder);
}

TEST_F(Notes, DeletingANoteRemovesItsRowBodyAndRevisions) {
  const std::string id = create("a", "b");
  const std::string keep = create("keep", "me");
  // Both notes get one revision, so each count below drops from 2 to 1. The second note shows that
  // a deletion does not reach beyond its own id.
  ASSERT_TRUE(capture_revision(vault.session(), id).ok());
  ASSERT_TRUE(capture_revision(vault.session(), keep).ok());
  // The path is fetched while the note still exists, because it is checked after the row is gone.
  const auto body = vault.body_file(id);
  ASSERT_TRUE(delete_note(vault.session(), id).ok());
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM notes"), 1);
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM revisions"), 1);
  EXPECT_FALSE(std::filesystem::exists(body));
  EXPECT_FALSE(std::filesystem::exists(vault::revision_dir(vault.dir(), id)));
  EXPECT_EQ(UnlockedVault::entries(vault::revision_dir(vault.dir(), keep)).size(), 1u);
  EXPECT_EQ(get_note(vault.session(), keep)->body, "me");
}

TEST_F(Notes, DeletingANoteWhoseBodyIsAlreadyGoneStillDeletesTheRow) {
  const std::string id = create("a", "b");
  std::filesystem::remove(vault.body_file(id));
  ASSERT_TRUE(delete_note(vault.session(), id).ok());
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM notes"), 0);
}

TEST_F(Notes, AFailedRowDeletionKeepsTheNoteWhole) {
  const std::string id = create("a", "b");
  // The trigger aborts the deletion inside the database, and its text becomes the error. The body
  // must still be readable afterwards, so its file may not be removed before the row deletion has
  // succeeded.
  vault.sql("CREATE TRIGGER refuse BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(delete_note(vault.session(), id).message(), "refused");
  auto note = get_note(vault.session(), id);
  ASSERT_TRUE(note.ok()) << note.message();
  EXPECT_EQ(note->body, "b");
}

TEST_F(Notes, ABodyIdThatIsNotAUuidNeverBecomesAPath) {
  const std::string id = create("a", "b");
  // A damaged or foreign database pointing outside the vault.
  const auto outside = vault.temp_root() / "outside.bin";
  // Sealed under the vault's own key, so the contents would decrypt if the file were read. The
  // errors below therefore come from the refused id and not from a failed decryption.
  const Bytes sealed = vault.seal("secret");
  ASSERT_TRUE(write_new_file(outside, sealed).ok());
  vault.sql("UPDATE notes SET body_blob_id = '../../../outside'");
  EXPECT_EQ(get_note(vault.session(), id).message(), vault::kInvalidIdText);
  EXPECT_EQ(update_note(vault.session(), id, "t", "b", std::nullopt).message(), vault::kInvalidIdText);
  // Deletion still succeeds with the bad id, so such a row can be got rid of, and the outside file
  // keeps its bytes.
  ASSERT_TRUE(delete_note(vault.session(), id).ok());
  EXPECT_EQ(*read_file(outside), sealed);
}

class ExportFile : public ::testing::Test {
 protected:
  // Hides the real function of the same name, which is why the call inside is qualified. It
  // supplies a vault path next to the places where the tests export.
  Status write_export_file(const std::string& path, const std::string& contents) {
    return notes::write_export_file(path, contents, temp.path() / "vault");
  }
  testing::TempDir temp;
};

TEST_F(ExportFile, BlankPathsAreRefused) {
  // The last entry is U+3000, the ideographic space, in UTF-8. Blank therefore means Unicode white
  // space and not just the ASCII kind.
  for (const std::string path : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    EXPECT_EQ(write_export_file(path, "x").message(), "export path is empty") << path;
  }
}

TEST_F(ExportFile, WritesTheTextCreatingMissingFoldersAndReplacingAnOldFile) {
  // Neither a nor b exists yet, so the writer has to create both levels.
  const auto path = temp.path() / "a" / "b" / "note.md";
  ASSERT_TRUE(write_export_file(path.string(), "# Title\r\nline\n").ok());
  EXPECT_EQ(*read_file(path), to_bytes("# Title\r\nline\n"));
  // The second text is shorter than the first; a write that did not replace the whole file would
  // leave the old tail behind.
  ASSERT_TRUE(write_export_file(path.string(), "short").ok());
  EXPECT_EQ(*read_file(path), to_bytes("short"));
}

TEST_F(ExportFile, APathIsUsedUntrimmed) {
  // Trimming only decides whether a path is blank. A name with outer spaces must reach the file
  // system as it is.
  const auto path = temp.path() / " spaced.txt ";
  ASSERT_TRUE(write_export_file(path.string(), "x").ok());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ExportFile, AFolderInTheWayIsAFileSystemError) {
  const auto path = temp.path() / "folder";
  // The directory occupies the very path to be written, so the system's own error text has to come
  // through.
  std::filesystem::create_directory(path);
  EXPECT_EQ(write_export_file(path.string(), "x").message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace grix::notes
