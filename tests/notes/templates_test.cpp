/*
 * Creates, reads, lists, updates and deletes note templates through an unlocked vault's session,
 * and checks the outcome both through those calls and beneath them. A template is one row in
 * note_templates, with its name and description encrypted in columns, plus a body in a blob file
 * that the row names by id. Helpers on the fixture reach into the row or the file directly, to
 * compare or to spoil what is stored. SQL triggers and a failing file writer provoke errors
 * halfway, which shows whether row and body file stay in step.
 */
#include <gtest/gtest.h>

#include "crypto/random.h"
#include "notes/templates.h"
#include "support/unlocked_vault.h"
#include "util/file_io.h"
#include "util/json_writer.h"
#include "vault/database.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

using testing::UnlockedVault;

class Templates : public ::testing::Test {
 protected:
  std::string create(const std::string& name, const std::string& body = "{}") {
    auto id = create_template(vault.session(), name, name + " description", body);
    EXPECT_TRUE(id.ok()) << id.message();
    return *id;
  }
  std::int64_t sort_order_of(const std::string& id) {
    return vault.count("SELECT sort_order FROM note_templates WHERE id = '" + id + "'");
  }
  // The path is derived from the blob id in the row, so this works while the row exists; a test
  // that deletes the template must ask for the path first.
  std::filesystem::path body_file(const std::string& id) {
    return vault::blob_path(vault.dir(), vault.text("SELECT body_blob_id FROM note_templates WHERE id = '" + id + "'"));
  }
  // Binds the value as a blob over a connection of its own. The column name is joined into the SQL
  // text because a parameter can stand for a value but not for an identifier.
  void set_column(const std::string& id, const char* column, const Bytes& value) {
    auto conn = vault::open_database(vault::database_path(vault.dir()));
    ASSERT_TRUE(conn->execute(std::string("UPDATE note_templates SET ") + column + " = ?1 WHERE id = ?2", value, id).ok());
  }

  UnlockedVault vault;
};

TEST_F(Templates, RoundTripAndRecordForms) {
  const std::int64_t before = vault::unix_now();
  const std::string id = create("Meeting", R"({"type":"doc","content":[]})");
  auto read = get_template(vault.session(), id);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->name, "Meeting");
  EXPECT_EQ(read->description, "Meeting description");
  EXPECT_EQ(read->body, R"({"type":"doc","content":[]})");
  EXPECT_EQ(read->sort_order, 1);
  EXPECT_GE(read->created_at, before);
  EXPECT_EQ(read->created_at, read->updated_at);
  const std::string t = std::to_string(read->created_at);
  // The body is written as a JSON string with its quotes escaped, not as a nested object; the list
  // form below leaves it out.
  EXPECT_EQ(json::to_text(*read),
            R"({"id":")" + id + R"(","name":"Meeting","description":"Meeting description","body":"{\"type\":\"doc\",\"content\":[]}","sort_order":1,"created_at":)" +
                t + R"(,"updated_at":)" + t + "}");
  EXPECT_EQ(json::to_text(*list_templates(vault.session())),
            R"([{"id":")" + id + R"(","name":"Meeting","description":"Meeting description","sort_order":1,"created_at":)" +
                t + R"(,"updated_at":)" + t + "}]");
}

struct SortCase {
  const char* name;
  int deleted;  // index of the template deleted before the fourth is created
  // One above the largest order left. Deleting index 2 leaves 1 and 2, so the new one gets 3;
  // deleting index 1 leaves 1 and 3, so it gets 4 and the gap at 2 stays.
  std::int64_t expected;
};

class TemplateSortOrder : public Templates, public ::testing::WithParamInterface<SortCase> {};

TEST_P(TemplateSortOrder, ANewTemplateGoesAfterTheLargestPresent) {
  std::vector<std::string> ids{create("a"), create("b"), create("c")};
  EXPECT_EQ(sort_order_of(ids[0]), 1);
  EXPECT_EQ(sort_order_of(ids[2]), 3);
  ASSERT_TRUE(delete_template(vault.session(), ids[static_cast<std::size_t>(GetParam().deleted)]).ok());
  EXPECT_EQ(sort_order_of(create("d")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Deletions, TemplateSortOrder,
                         ::testing::Values(SortCase{"last", 2, 3}, SortCase{"middle", 1, 4}, SortCase{"first", 0, 4}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Templates, ListingIsBySortOrderThenMostRecentlyUpdated) {
  const std::string a = create("a");
  const std::string b = create("b");
  const std::string c = create("c");
  // c comes first by its order 2 although it has the oldest time; a and b tie on 5, and b wins
  // with the later time 20 against 10. The result c, b, a differs from the order of creation.
  vault.sql("UPDATE note_templates SET sort_order = 5, updated_at = 10 WHERE id = '" + a + "'");
  vault.sql("UPDATE note_templates SET sort_order = 5, updated_at = 20 WHERE id = '" + b + "'");
  vault.sql("UPDATE note_templates SET sort_order = 2, updated_at = 1 WHERE id = '" + c + "'");
  auto list = list_templates(vault.session());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, c);
  EXPECT_EQ((*list)[1].id, b);
  EXPECT_EQ((*list)[2].id, a);
}

TEST_F(Templates, UnreadableValuesShowOnePlaceholder) {
  const std::string id = create("name", "body");
  Bytes other_key = crypto::random_bytes(32);
  set_column(id, "name_encrypted", *crypto::encrypt_data(crypto::KeyView(other_key.data(), 32), as_bytes("x")));
  auto listed = (*list_templates(vault.session()))[0];
  EXPECT_EQ(listed.name, "[encrypted]");
  EXPECT_EQ(listed.description, "name description");
  // This value decrypts, but 0xff cannot occur in UTF-8, so it is unreadable as text and gets the
  // same placeholder as a value under a foreign key.
  set_column(id, "description_encrypted", vault.seal("\xff"));
  EXPECT_EQ((*list_templates(vault.session()))[0].description, "[encrypted]");

  // For the body the two cases differ: bytes that decrypt but are not UTF-8 read as "{}", while
  // bytes that do not decrypt make the whole read fail.
  ASSERT_TRUE(write_file_atomic(body_file(id), vault.seal("\xfe\xff")).ok());
  auto read = get_template(vault.session(), id);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->body, "{}");
  EXPECT_EQ(read->name, "[encrypted]");

  ASSERT_TRUE(write_file_atomic(body_file(id), crypto::random_bytes(40)).ok());
  EXPECT_EQ(get_template(vault.session(), id).message(), "failed to decrypt template body");
  std::filesystem::remove(body_file(id));
  EXPECT_EQ(get_template(vault.session(), id).message(), "No such file or directory (os error 2)");
}

TEST_F(Templates, UpdateReplacesEverythingButOrderAndCreation) {
  const std::string id = create("old", "old body");
  // Moves both times far into the past, so that a kept created_at and a renewed updated_at can be
  // told apart.
  vault.sql("UPDATE note_templates SET created_at = 5, updated_at = 5");
  ASSERT_TRUE(update_template(vault.session(), id, "new", "", "new body").ok());
  auto read = get_template(vault.session(), id);
  EXPECT_EQ(read->name, "new");
  EXPECT_EQ(read->description, "");
  EXPECT_EQ(read->body, "new body");
  EXPECT_EQ(read->sort_order, 1);
  EXPECT_EQ(read->created_at, 5);
  EXPECT_GE(read->updated_at, vault::unix_now() - 1);
  EXPECT_EQ(UnlockedVault::entries(vault::blobs_dir(vault.dir())).size(), 1u);  // the old body is gone
}

TEST_F(Templates, AnUpdateThatFailsMidWriteChangesNothing) {
  const std::string id = create("old", std::string(50000, 'o'));
  const vault::FileWriter failing(testing::write_half_then_fail);
  EXPECT_FALSE(update_template(vault.session(), id, "new", "d", std::string(50000, 'n'), failing).ok());
  auto read = get_template(vault.session(), id);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->name, "old");
  EXPECT_EQ(read->body, std::string(50000, 'o'));
}

TEST_F(Templates, UnknownIds) {
  const std::string unknown = crypto::new_uuid_v4();
  EXPECT_EQ(get_template(vault.session(), unknown).message(), "Query returned no rows");
  EXPECT_EQ(update_template(vault.session(), unknown, "n", "d", "b").message(), "Query returned no rows");
  EXPECT_TRUE(UnlockedVault::entries(vault::blobs_dir(vault.dir())).empty());
  EXPECT_TRUE(delete_template(vault.session(), unknown).ok());
}

TEST_F(Templates, AnEmptyNameIsStored) {
  const std::string id = create("");
  EXPECT_EQ(get_template(vault.session(), id)->name, "");
}

TEST_F(Templates, DeletionRemovesTheRowThenTheBody) {
  const std::string id = create("a");
  const auto body = body_file(id);
  // The trigger refuses the row's deletion while the file stays removable. Removing the body first
  // would leave a row whose body is lost.
  vault.sql("CREATE TRIGGER refuse BEFORE DELETE ON note_templates BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(delete_template(vault.session(), id).message(), "refused");
  EXPECT_TRUE(std::filesystem::exists(body));
  vault.sql("DROP TRIGGER refuse");
  ASSERT_TRUE(delete_template(vault.session(), id).ok());
  EXPECT_FALSE(std::filesystem::exists(body));
  EXPECT_TRUE(list_templates(vault.session())->empty());
}

TEST_F(Templates, ATemplateThatCannotBeInsertedLeavesNoBodyFile) {
  // The insert is what fails here, so a body written ahead of it would be left without an owner
  // unless it is removed again.
  vault.sql("CREATE TRIGGER refuse BEFORE INSERT ON note_templates BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(create_template(vault.session(), "a", "b", "c").message(), "refused");
  EXPECT_TRUE(UnlockedVault::entries(vault::blobs_dir(vault.dir())).empty());
}

}  // namespace
}  // namespace grix::notes
