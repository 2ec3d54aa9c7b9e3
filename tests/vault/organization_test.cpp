/*
 * Exercises the folder tree operations (create, list, move, reorder, delete) on the note folder
 * table and the file folder table, running each parameterized test once per table. The base
 * fixture opens an unlocked vault, empties the table under test and offers helpers that read and
 * write rows by raw SQL. Tests use these to set up states such as loops, gaps and wrong column
 * types, call an operation, and compare the table before and after. Derived fixtures cover refused
 * moves, moves to an index and swaps; the last test goes through the note commands with a session.
 */
#include <gtest/gtest.h>

#include "crypto/random.h"
#include "notes/folders.h"
#include "notes/notes.h"
#include "support/unlocked_vault.h"
#include "util/json_writer.h"
#include "vault/database.h"
#include "vault/env.h"
#include "vault/organization.h"

namespace grix::vault {
namespace {

using testing::UnlockedVault;

// Every tree rule holds for both tables, so every test runs on both.
class FolderTree : public ::testing::TestWithParam<FolderTable> {
 protected:
  FolderTree() { vault.sql("DELETE FROM " + table_name()); }  // start without the default folders

  FolderTable table() const { return GetParam(); }
  std::string table_name() const { return table() == FolderTable::kNoteFolders ? "folders" : "file_folders"; }

  // A failed insert is recorded with EXPECT and gives an empty id, because ASSERT macros only work
  // in functions that return void. The test therefore runs on after such a failure.
  std::string create(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    auto id = insert_tree_folder(table(), name, parent, vault.dir(), vault.session().keys);
    EXPECT_TRUE(id.ok()) << id.message();
    return id.ok() ? *id : std::string();
  }
  std::int64_t column(const std::string& id, const std::string& name) {
    return vault.count("SELECT " + name + " FROM " + table_name() + " WHERE id = '" + id + "'");
  }
  std::int64_t order(const std::string& id) { return column(id, "sort_order"); }
  std::string parent(const std::string& id) {
    return vault.text("SELECT parent_id FROM " + table_name() + " WHERE id = '" + id + "'");
  }
  // Every folder's id, parent and sort order, read straight from the table (so that it also works
  // on rows the listing refuses).
  std::string snapshot() {
    // quote() turns a NULL parent into the word NULL; without it, || with a NULL would make the
    // whole row NULL and group_concat would skip it. A top folder reads as id:NULL:1. COALESCE
    // covers the empty table, for which group_concat gives NULL. Names and updated_at are not part
    // of the result, so tests that care about those check them separately.
    return vault.text("SELECT COALESCE(group_concat(row, ' '), '') FROM (SELECT id || ':' || quote(parent_id) || ':' || "
                      "quote(sort_order) AS row FROM " + table_name() + " ORDER BY id)");
  }
  std::size_t folder_count() { return static_cast<std::size_t>(vault.count("SELECT COUNT(*) FROM " + table_name())); }
  void set_order(const std::string& id, std::int64_t value) {
    vault.sql("UPDATE " + table_name() + " SET sort_order = " + std::to_string(value) + " WHERE id = '" + id + "'");
  }

  UnlockedVault vault;
};

TEST_P(FolderTree, AnEmptyTreeListsNothing) {
  auto folders = fetch_folders(table(), vault.dir(), vault.session().keys);
  ASSERT_TRUE(folders.ok());
  EXPECT_TRUE(folders->empty());
}

TEST_P(FolderTree, NewFoldersGoLastAmongTheirSiblings) {
  const std::string a = create("A");
  const std::string b = create("B");
  const std::string child = create("", a);
  // Numbering starts at 1 under each parent: the child gets 1 although A and B already hold 1 and
  // 2 at the top.
  EXPECT_EQ(order(a), 1);
  EXPECT_EQ(order(b), 2);
  EXPECT_EQ(order(child), 1);
  EXPECT_EQ(column(a, "created_at"), column(a, "updated_at"));
  EXPECT_GE(column(a, "created_at"), unix_now() - 1);
  // A random id names no folder, so the insert fails on the foreign key and the count below stays
  // at 3.
  auto unknown_parent = insert_tree_folder(table(), "x", crypto::new_uuid_v4(), vault.dir(), vault.session().keys);
  EXPECT_EQ(unknown_parent.message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(folder_count(), 3u);
}

TEST_P(FolderTree, ListingIsBySortOrderAcrossParentsWithReadableNames) {
  const std::string top = create("Top");
  const std::string child = create("Child", top);
  const std::string odd = create("Odd");
  const std::string lost = create("Lost");
  // The child is put before its own parent, to show that the list is ordered by sort_order alone
  // and not by walking the tree.
  set_order(child, 0);
  set_order(top, 1);
  set_order(odd, 2);
  set_order(lost, 3);
  {
    auto conn = open_database(database_path(vault.dir()));
    Bytes other_key = crypto::random_bytes(32);
    // This name is sealed with a key that is not the vault's, so it cannot be decrypted and is
    // listed as "[encrypted]".
    ASSERT_TRUE(conn->execute("UPDATE " + table_name() + " SET name_encrypted = ?1 WHERE id = ?2",
                              *crypto::encrypt_data(crypto::KeyView(other_key.data(), 32), as_bytes("x")), lost)
                    .ok());
    // This name does decrypt, but its bytes ED A0 80 encode the surrogate U+D800, which UTF-8
    // forbids, so it is listed as "[invalid utf8]". One unreadable name does not fail the listing.
    ASSERT_TRUE(conn->execute("UPDATE " + table_name() + " SET name_encrypted = ?1 WHERE id = ?2",
                              vault.seal("\xed\xa0\x80"), odd)
                    .ok());
  }
  auto folders = fetch_folders(table(), vault.dir(), vault.session().keys);
  ASSERT_TRUE(folders.ok()) << folders.message();
  EXPECT_EQ(json::to_text(*folders),
            R"([{"id":")" + child + R"(","parent_id":")" + top + R"(","name":"Child","sort_order":0},)" +
                R"({"id":")" + top + R"(","parent_id":null,"name":"Top","sort_order":1},)" +
                R"({"id":")" + odd + R"(","parent_id":null,"name":"[invalid utf8]","sort_order":2},)" +
                R"({"id":")" + lost + R"(","parent_id":null,"name":"[encrypted]","sort_order":3}])");

  // Unlike an unreadable name, a NULL sort order makes the whole listing fail instead of dropping
  // or defaulting the row.
  vault.sql("UPDATE " + table_name() + " SET sort_order = NULL WHERE id = '" + odd + "'");
  EXPECT_FALSE(fetch_folders(table(), vault.dir(), vault.session().keys).ok());
}

// A move refused by the cycle test, for both kinds of move.
struct RefusedMove {
  const char* name;
  int target;  // the new parent: 0 = the folder itself, 1 = its child, 2 = its grandchild
  std::string_view error;
};

// Adds nothing to FolderTree; the separate type gives these tests a suite name of their own, which
// needs its own instantiation further down.
class RefusedMoves : public FolderTree {};

TEST_P(RefusedMoves, IntoItselfOrADescendantChangesNothing) {
  const std::string a = create("A");
  const std::string child = create("child", a);
  const std::string grandchild = create("grandchild", child);
  // The order matters: RefusedMove::target is an index into this list.
  const std::vector<std::string> targets{a, child, grandchild};
  const auto before = snapshot();
  for (const RefusedMove& move :
       {RefusedMove{"itself", 0, kMoveIntoItselfText}, RefusedMove{"child", 1, kMoveIntoDescendantText},
        RefusedMove{"grandchild", 2, kMoveIntoDescendantText}}) {
    const std::string& target = targets[static_cast<std::size_t>(move.target)];
    // Both kinds of move must refuse with the same text, and the snapshot after them shows that
    // neither wrote a parent or a sort order first.
    EXPECT_EQ(reparent_folder(table(), a, target, vault.dir()).message(), move.error) << move.name;
    EXPECT_EQ(reparent_folder_at(table(), a, target, 0, vault.dir()).message(), move.error) << move.name;
    EXPECT_EQ(snapshot(), before) << move.name;
  }
  // Elsewhere is fine: under an unrelated folder, then back to the top.
  const std::string other = create("other");
  EXPECT_TRUE(reparent_folder(table(), a, other, vault.dir()).ok());
  EXPECT_TRUE(reparent_folder_at(table(), a, std::nullopt, 0, vault.dir()).ok());
}

TEST_P(FolderTree, AParentThatIsNoFolderIsRefusedByTheForeignKey) {
  const std::string a = create("A");
  const std::string b = create("B");
  const auto before = snapshot();
  // The cycle test does not report a parent that is missing; the database's own constraint refuses
  // it. For the move to an index, the renumbering of siblings must not survive that refusal
  // either.
  EXPECT_EQ(reparent_folder(table(), a, crypto::new_uuid_v4(), vault.dir()).message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(reparent_folder_at(table(), b, crypto::new_uuid_v4(), 0, vault.dir()).message(),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(snapshot(), before);
}

TEST_P(FolderTree, TheCycleWalkEndsOnALoopAlreadyInTheDatabase) {
  const std::string a = create("A");
  const std::string b = create("B");
  const std::string c = create("C");
  // A damaged database: B and C are each other's parent.
  vault.sql("UPDATE " + table_name() + " SET parent_id = '" + c + "' WHERE id = '" + b + "'");
  vault.sql("UPDATE " + table_name() + " SET parent_id = '" + b + "' WHERE id = '" + c + "'");
  const auto before = snapshot();
  // Going up from B leads to C and then to B again, never to A or to a top folder. The walk has to
  // notice the repeat, or this call would not return.
  EXPECT_EQ(reparent_folder(table(), a, b, vault.dir()).message(), kFolderLoopText);
  EXPECT_EQ(reparent_folder_at(table(), a, c, 1, vault.dir()).message(), kFolderLoopText);
  EXPECT_EQ(snapshot(), before);
  // A loop through the moved folder itself is a descendant.
  EXPECT_EQ(reparent_folder(table(), b, c, vault.dir()).message(), kMoveIntoDescendantText);
}

TEST_P(FolderTree, DatabaseErrorsInTheCycleWalkAreReportedNotTakenAsAllowed) {
  const std::string a = create("A");
  const std::string b = create("B");
  // A blob where the walk expects text makes reading B's parent fail. Taking that failure for the
  // top of the tree would let the move through unchecked.
  vault.sql("UPDATE " + table_name() + " SET parent_id = x'00' WHERE id = '" + b + "'");
  const auto before = snapshot();
  EXPECT_EQ(reparent_folder(table(), a, b, vault.dir()).message(), "Invalid column type Blob at index: 0, name: parent_id");
  EXPECT_EQ(snapshot(), before);
}

TEST_P(FolderTree, MoveAppendsUnderTheNewParent) {
  const std::string a = create("A");
  const std::string b = create("B");
  const std::string c = create("C");
  const std::string empty = create("empty");
  // Sets a recognisable old time, so that any row an operation stamps afterwards stands out.
  vault.sql("UPDATE " + table_name() + " SET updated_at = 1");
  // To its own parent: last, counting itself.
  ASSERT_TRUE(reparent_folder(table(), a, std::nullopt, vault.dir()).ok());
  // The four top folders hold 1 to 4, so A goes to 5 although it was already among them, and 1 is
  // left unused.
  EXPECT_EQ(order(a), 5);
  EXPECT_GE(column(a, "updated_at"), unix_now() - 1);
  EXPECT_EQ(column(b, "updated_at"), 1);
  ASSERT_TRUE(reparent_folder(table(), b, empty, vault.dir()).ok());
  // Appending to an empty parent starts at 1, while a move to an index numbers from 0.
  EXPECT_EQ(order(b), 1);
  EXPECT_EQ(parent(b), empty);
  EXPECT_EQ(order(c), 3);  // the siblings left behind keep their numbers
  const auto before = snapshot();
  // Moving a folder that does not exist is reported as success and changes no row.
  EXPECT_TRUE(reparent_folder(table(), crypto::new_uuid_v4(), empty, vault.dir()).ok());
  EXPECT_EQ(snapshot(), before);
}

// One requested index and the place it should lead to among three existing children: -5 is clamped
// to 0 and 99 to 3, which is the end of the list.
struct IndexCase {
  const char* name;
  std::int64_t index;
  std::size_t position;
};

class MoveToIndex : public FolderTree {};

TEST_P(MoveToIndex, ClampsTheIndexAndRenumbersTheSiblings) {
  for (const IndexCase& c : {IndexCase{"negative", -5, 0}, IndexCase{"zero", 0, 0}, IndexCase{"one", 1, 1},
                             IndexCase{"count", 3, 3}, IndexCase{"huge", 99, 3}}) {
    // Each case starts from an empty table, since the previous round left its folders and numbers
    // behind.
    vault.sql("DELETE FROM " + table_name());
    const std::string parent_id = create("parent");
    std::vector<std::string> children{create("x", parent_id), create("y", parent_id), create("z", parent_id)};
    set_order(children[0], 7);  // gaps and odd values are renumbered away
    set_order(children[1], 8);
    set_order(children[2], 20);
    const std::string moved = create("moved");
    vault.sql("UPDATE " + table_name() + " SET updated_at = 1");
    ASSERT_TRUE(reparent_folder_at(table(), moved, parent_id, c.index, vault.dir()).ok()) << c.name;
    // Builds the expected order by inserting the moved folder where it should land; each folder's
    // sort order must then equal its place in the list. For index 1 that is x, moved, y, z with 0,
    // 1, 2, 3.
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(c.position), moved);
    for (std::size_t n = 0; n < children.size(); ++n) {
      EXPECT_EQ(order(children[n]), static_cast<std::int64_t>(n)) << c.name;
    }
    EXPECT_EQ(parent(moved), parent_id);
    EXPECT_GE(column(moved, "updated_at"), unix_now() - 1);
    // Picks a sibling that was not moved: place 0 holds the moved folder when it went first, so
    // place 1 is taken then. Either way it is x, whose order changed from 7 while its updated_at
    // stayed at 1, so renumbering does not count as an edit.
    EXPECT_EQ(column(children[c.position == 0 ? 1 : 0], "updated_at"), 1) << c.name;
  }
}

TEST_P(MoveToIndex, IntoAnEmptyParentGivesZero) {
  const std::string parent_id = create("parent");
  const std::string moved = create("moved");
  // Index 4 is beyond the end of an empty list and is clamped to 0.
  ASSERT_TRUE(reparent_folder_at(table(), moved, parent_id, 4, vault.dir()).ok());
  EXPECT_EQ(order(moved), 0);
}

TEST_P(MoveToIndex, AnUnknownFolderChangesNothing) {
  const std::string parent_id = create("parent");
  create("a", parent_id);
  create("b", parent_id);
  create("top");
  // Shifts the numbers away from 0, 1, 2 so that a needless renumbering would show: a and b now
  // hold 6 and 7 and would become 0 and 1.
  vault.sql("UPDATE " + table_name() + " SET sort_order = sort_order + 5, updated_at = 1");
  const auto before = snapshot();
  for (const std::optional<std::string>& target : {std::optional<std::string>(), std::optional(parent_id)}) {
    ASSERT_TRUE(reparent_folder_at(table(), crypto::new_uuid_v4(), target, 1, vault.dir()).ok());
    EXPECT_EQ(snapshot(), before);
  }
  // The snapshot leaves out updated_at, so a row that was only stamped would go unnoticed without
  // this.
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM " + table_name() + " WHERE updated_at != 1"), 0);
}

TEST_P(MoveToIndex, AFailureHalfWayRollsEverythingBack) {
  const std::string parent_id = create("parent");
  const std::string x = create("x", parent_id);
  const std::string y = create("y", parent_id);
  const std::string moved = create("moved");
  const auto before = snapshot();
  // Moving to index 0 should give moved 0, x 1 and y 2, so the trigger refuses the update of y.
  // RAISE(ABORT) undoes only the statement that failed; the changes made before it, such as the
  // new parent of the moved folder, go back only if the operation rolls back its whole
  // transaction.
  vault.sql("CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON " + table_name() +
            " WHEN NEW.sort_order = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(reparent_folder_at(table(), moved, parent_id, 0, vault.dir()).message(), "refused");
  EXPECT_EQ(snapshot(), before);
  (void)x;
  (void)y;
}

// Three top folders at 0, 1 and 2 with an old updated_at, the common start for the swap tests.
// orders() always answers in the sequence A, B, C, whatever their current positions.
class Reorder : public FolderTree {
 protected:
  void SetUp() override {
    a = create("A");
    b = create("B");
    c = create("C");
    set_order(a, 0);
    set_order(b, 1);
    set_order(c, 2);
    vault.sql("UPDATE " + table_name() + " SET updated_at = 1");
  }
  std::vector<std::int64_t> orders() { return {order(a), order(b), order(c)}; }
  std::string a, b, c;
};

TEST_P(Reorder, SwapsWithTheNearestSibling) {
  // C at 2 trades numbers with B at 1, so the list now runs A, C, B.
  ASSERT_TRUE(swap_folder_order(table(), c, "up", vault.dir()).ok());
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 2, 1}));
  ASSERT_TRUE(swap_folder_order(table(), b, "UP", vault.dir()).ok());  // not "up": moves down
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 2, 1}));           // B is already last
  // An empty direction also means down: A at 0 trades with C at 1, giving C, A, B.
  ASSERT_TRUE(swap_folder_order(table(), a, "", vault.dir()).ok());
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{1, 2, 0}));
  // A swap changes only the sort orders and leaves updated_at alone.
  EXPECT_EQ(column(a, "updated_at"), 1);
}

TEST_P(Reorder, AtTheEndsNothingMoves) {
  ASSERT_TRUE(swap_folder_order(table(), a, "up", vault.dir()).ok());
  ASSERT_TRUE(swap_folder_order(table(), c, "down", vault.dir()).ok());
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_P(Reorder, SiblingsWithTheSameOrderNeverMove) {
  // A neighbour must have a strictly smaller or larger sort order. With all three at 0 there is
  // none in either direction, so the call succeeds without a change.
  vault.sql("UPDATE " + table_name() + " SET sort_order = 0");
  ASSERT_TRUE(swap_folder_order(table(), b, "up", vault.dir()).ok());
  ASSERT_TRUE(swap_folder_order(table(), b, "down", vault.dir()).ok());
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST_P(Reorder, AnUnknownFolderIsNoRow) {
  // Here an unknown id is an error, whereas the moves and the delete accept one without complaint.
  EXPECT_EQ(swap_folder_order(table(), crypto::new_uuid_v4(), "up", vault.dir()).message(), "Query returned no rows");
}

TEST_P(Reorder, TheSwapIsAllOrNothing) {
  // The second update (of the neighbour) fails: the first must not stay.
  vault.sql("CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON " + table_name() + " WHEN NEW.id = '" + b +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // C moving up trades with B, whose update the trigger refuses. If the first update stayed, C and
  // B would both hold 1.
  EXPECT_EQ(swap_folder_order(table(), c, "up", vault.dir()).message(), "refused");
  EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_P(FolderTree, DeletingAFolderTakesItsSubtreeAndUnfilesWhatWasInIt) {
  const std::string a = create("A");
  const std::string child = create("child", a);
  const std::string grandchild = create("grandchild", child);
  const std::string keep = create("keep");
  std::string filed;
  if (table() == FolderTable::kNoteFolders) {
    // The note is filed in the grandchild, two levels below the folder to be deleted, so the
    // delete must reach through the whole subtree to unfile it.
    filed = *notes::create_note(vault.session(), "n", "b", grandchild, std::nullopt);
  } else {
    filed = crypto::new_uuid_v4();
    // The attachment row is written directly, with placeholder values, because only its folder_id
    // matters here.
    vault.sql("INSERT INTO attachments (id, name_encrypted, blob_id, size_plaintext, created_at, folder_id) VALUES ('" +
              filed + "', x'00', '" + crypto::new_uuid_v4() + "', 0, 0, '" + grandchild + "')");
  }
  ASSERT_TRUE(remove_folder(table(), a, vault.dir()).ok());
  ASSERT_EQ(folder_count(), 1u);
  EXPECT_EQ(vault.text("SELECT id FROM " + table_name()), keep);
  const std::string rows = table() == FolderTable::kNoteFolders ? "notes" : "attachments";
  // The note or attachment itself survives with its folder cleared; the helper gives a NULL column
  // as the word "NULL". A row deleted along with the folder would not pass.
  EXPECT_EQ(vault.text("SELECT folder_id FROM " + rows + " WHERE id = '" + filed + "'"), "NULL");
  EXPECT_TRUE(remove_folder(table(), crypto::new_uuid_v4(), vault.dir()).ok());
}

const auto kBothTables = ::testing::Values(FolderTable::kNoteFolders, FolderTable::kFileFolders);
// Ends each test's name with the table it ran on, in place of the index 0 or 1 that GoogleTest
// uses by default.
std::string table_label(const ::testing::TestParamInfo<FolderTable>& info) {
  return info.param == FolderTable::kNoteFolders ? "folders" : "file_folders";
}
// Instantiation is not inherited from FolderTree: each derived suite needs its own line here, or
// its tests do not run.
INSTANTIATE_TEST_SUITE_P(Tables, FolderTree, kBothTables, table_label);
INSTANTIATE_TEST_SUITE_P(Tables, RefusedMoves, kBothTables, table_label);
INSTANTIATE_TEST_SUITE_P(Tables, MoveToIndex, kBothTables, table_label);
INSTANTIATE_TEST_SUITE_P(Tables, Reorder, kBothTables, table_label);

// The note folder commands are the tree operations on `folders`, behind an unlocked session.
TEST(NoteFolderCommands, WorkOnTheNoteTree) {
  UnlockedVault vault;
  auto defaults = notes::list_folders(vault.session());
  ASSERT_TRUE(defaults.ok());
  ASSERT_EQ(defaults->size(), 3u);
  EXPECT_EQ((*defaults)[2].name, "Archive");
  const std::string archive = (*defaults)[2].id;
  auto made = notes::create_folder(vault.session(), "Inside", archive);
  ASSERT_TRUE(made.ok());
  // The new folder lies inside Archive, so Archive cannot move into it; the command passes on the
  // same refusal as the tree operation.
  EXPECT_EQ(notes::move_folder(vault.session(), archive, *made).message(), kMoveIntoDescendantText);
  // Takes the new folder out to the top before Archive is deleted; left inside, it would be
  // deleted along with it.
  EXPECT_TRUE(notes::move_folder_to(vault.session(), *made, std::nullopt, 0).ok());
  EXPECT_TRUE(notes::reorder_folder(vault.session(), *made, "down").ok());
  EXPECT_TRUE(notes::delete_folder(vault.session(), archive).ok());
  // Three defaults plus the new folder, minus Archive, makes 3 again.
  EXPECT_EQ(notes::list_folders(vault.session())->size(), 3u);
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM file_folders"), 0);
}

}  // namespace
}  // namespace grix::vault
