// The file folder tree and file tags as the page drives them: through the dispatcher, on a real
// vault. The tree operations themselves are tested for both tables in tests/vault.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "notes/folders.h"
#include "support/app_vault.h"

namespace grix::commands {
namespace {

using notes::list_folders;

using nlohmann::json;
using testing::AppVault;

// Every test gets a vault of its own, since the app is a member that gtest builds anew for each
// one. The helpers send JSON through the dispatcher and return ids, so a test can name its folders
// and files and compare whole trees as short strings. States that these commands would not
// produce, such as a value under another key, are written straight into the database over a second
// connection and then read back through the commands.
class FileOrganization : public ::testing::Test {
 protected:
  // The default null is sent as a JSON null parent, which puts the folder at the top level.
  std::string folder(std::string_view name, const json& parent = nullptr) {
    return app.value("create_file_folder", json{{"name", name}, {"parentId", parent}}.dump()).get<std::string>();
  }
  std::string attach(std::string_view name, const json& folder_id = nullptr) {
    return app.value("attach_file_bytes",
                     json{{"name", name}, {"mimeType", ""}, {"data", json::array({1, 2})}, {"folderId", folder_id}}
                         .dump())["id"];
  }
  // "name:parent-name:sort_order" of every folder in listing order (ascending sort order over the
  // whole table; folders with equal sort orders, which the listing may give in any order, by name).
  std::vector<std::string> tree() {
    // Names are gathered in a pass of their own because a child can be listed before its parent:
    // "2024" with order 1 comes ahead of "Photos" with order 2.
    std::map<std::string, std::string> names;
    const json listed = app.value("list_file_folders");
    for (const json& f : listed) names[f["id"]] = f["name"];
    std::vector<std::pair<std::int64_t, std::string>> rows;
    std::int64_t previous = INT64_MIN;
    for (const json& f : listed) {
      const std::int64_t order = f["sort_order"];
      // Checked on the listing as it arrived; the sort below would hide a wrong order.
      EXPECT_GE(order, previous);
      previous = order;
      rows.emplace_back(order, f["name"].get<std::string>() + ":" +
                                   (f["parent_id"].is_null() ? "-" : names[f["parent_id"]]) + ":" +
                                   std::to_string(order));
    }
    // Pairs compare by number first and text second, so 10 comes after 9 and equal orders get a
    // fixed sequence.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& row : rows) out.push_back(std::move(row.second));
    return out;
  }

  AppVault app;
};

TEST_F(FileOrganization, TheFolderTreeIsTheFilesOwn) {
  EXPECT_EQ(app.value("list_file_folders"), json::array());  // a new vault has none
  const std::string docs = folder("Docs");
  const std::string photos = folder("Photos");
  const std::string y2024 = folder("2024", photos);
  const std::string deep = folder("Trips", y2024);
  // Sort orders count from 1 under each parent: Docs and Photos are 1 and 2 at the top, while 2024
  // and Trips are each the first child of theirs.
  EXPECT_EQ(tree(), (std::vector<std::string>{"2024:Photos:1", "Docs:-:1", "Trips:2024:1", "Photos:-:2"}));
  EXPECT_EQ(list_folders(app.session())->size(), 3u) << "the note tree is separate";

  // Parsed as ordered JSON because the plain type sorts its keys, which would hide the order the
  // command wrote them in.
  const auto listed = nlohmann::ordered_json::parse(app.call("list_file_folders").text());
  EXPECT_EQ(listed[0].size(), 4u);
  std::vector<std::string> keys;
  for (const auto& item : listed[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "parent_id", "name", "sort_order"}));

  // None of the three refused calls may leave a trace: the next tree differs only by the move of
  // Docs.
  EXPECT_EQ(app.error("move_file_folder_to", json{{"id", photos}, {"parentId", photos}, {"index", 0}}.dump()),
            "Cannot move a folder into itself");
  EXPECT_EQ(app.error("move_file_folder", json{{"id", photos}, {"parentId", deep}}.dump()),
            "Cannot move a folder into its own descendant");
  EXPECT_EQ(app.error("create_file_folder", json{{"name", "x"}, {"parentId", crypto::new_uuid_v4()}}.dump()),
            "FOREIGN KEY constraint failed");

  // A negative index acts as 0. Docs goes in front of 2024 and Photos' children are numbered from
  // 0, while Photos keeps its 2 although nothing is left before it.
  EXPECT_EQ(app.value("move_file_folder_to", json{{"id", docs}, {"parentId", photos}, {"index", -5}}.dump()), nullptr);
  EXPECT_EQ(tree(), (std::vector<std::string>{"Docs:Photos:0", "2024:Photos:1", "Trips:2024:1", "Photos:-:2"}));
  // Up trades places with the sibling before: 2024 goes from 1 to 0 and Docs from 0 to 1.
  EXPECT_EQ(app.value("reorder_file_folder", json{{"id", y2024}, {"direction", "up"}}.dump()), nullptr);
  EXPECT_EQ(tree(), (std::vector<std::string>{"2024:Photos:0", "Docs:Photos:1", "Trips:2024:1", "Photos:-:2"}));
  // Without a parentId the folder goes to the top level, behind the last one there: Photos has 2,
  // so Docs gets 3.
  EXPECT_EQ(app.value("move_file_folder", json{{"id", docs}}.dump()), nullptr);
  EXPECT_EQ(tree(), (std::vector<std::string>{"2024:Photos:0", "Trips:2024:1", "Photos:-:2", "Docs:-:3"}));

  // Deleting a folder takes its subtree; the files stay, in no folder, with their tags.
  const std::string in_deep = attach("deep.txt", deep);
  // Docs left Photos before the deletion, so this file must keep its folder, unlike the one in
  // Trips.
  const std::string in_docs = attach("docs.txt", docs);
  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", in_deep}, {"tags", {"kept"}}}.dump()), nullptr);
  EXPECT_EQ(app.value("delete_file_folder", json{{"id", photos}}.dump()), nullptr);
  EXPECT_EQ(tree(), (std::vector<std::string>{"Docs:-:3"}));
  for (const json& item : app.value("list_all_attachments")) {
    if (item["id"] == in_deep) {
      EXPECT_EQ(item["folder_id"], nullptr);
      EXPECT_EQ(item["tags"], json({"kept"}));
    } else {
      EXPECT_EQ(item["folder_id"], docs);
    }
  }
  EXPECT_EQ(app.value("delete_file_folder", json{{"id", photos}}.dump()), nullptr);  // already gone
  // Reordering needs the folder's row and fails without it, whereas deleting a missing folder
  // succeeds.
  EXPECT_EQ(app.error("reorder_file_folder", json{{"id", photos}, {"direction", "up"}}.dump()),
            "Query returned no rows");
}

TEST_F(FileOrganization, FolderNamesThatCannotBeReadArePlaceholders) {
  const std::string readable = folder("Readable");
  const std::string foreign = folder("Foreign");
  {
    auto conn = db::Connection::open(vault::database_path(app.dir()), db::OpenMode::kMustExist);
    // Encrypted under a random key, so the vault's key cannot open it. The random bytes are a
    // temporary that lives until the end of this statement, long enough for the call that uses
    // them.
    const Bytes value =
        *crypto::encrypt_data(crypto::KeyView(crypto::random_bytes(32).data(), 32), as_bytes("Foreign"));
    ASSERT_TRUE(conn->execute("UPDATE file_folders SET name_encrypted = ?1 WHERE id = ?2", value, foreign).ok());
  }
  // Only the name is lost; the folder keeps its place and order.
  EXPECT_EQ(tree(), (std::vector<std::string>{"Readable:-:1", "[encrypted]:-:2"}));
}

TEST_F(FileOrganization, TagsAreStoredExactlyAsGiven) {
  const std::string a = attach("a");
  const std::string b = attach("b");
  const std::string fresh = attach("fresh");
  EXPECT_EQ(app.value("get_attachment_tags", json{{"fileId", fresh}}.dump()), json::array());
  // A file never tagged has NULL in the column, yet reads as an empty list.
  EXPECT_EQ(app.count("SELECT tags_encrypted IS NULL FROM attachments WHERE id = '" + fresh + "'"), 1);
  const std::int64_t created = app.count("SELECT created_at FROM attachments WHERE id = '" + a + "'");

  // Covers a duplicate, outer spaces, an empty tag and a capital; the list must come back
  // unchanged and in this order.
  const json tags_a = {"b", "a", "b", " spaced ", "", "work", "Plan"};
  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", a}, {"tags", tags_a}}.dump()), nullptr);
  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", b}, {"tags", {"work", "plan"}}}.dump()), nullptr);
  EXPECT_EQ(app.value("get_attachment_tags", json{{"fileId", a}}.dump()), tags_a);
  // The listing merges both files: "work" appears once, "Plan" and "plan" stay apart, and byte
  // order puts the empty tag, the space and capitals before small letters.
  EXPECT_EQ(app.value("list_all_file_tags"), json({"", " spaced ", "Plan", "a", "b", "plan", "work"}));
  EXPECT_EQ(app.count("SELECT created_at FROM attachments WHERE id = '" + a + "'"), created);

  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", b}, {"tags", json::array()}}.dump()), nullptr);
  EXPECT_EQ(app.value("get_attachment_tags", json{{"fileId", b}}.dump()), json::array());
  // Clearing the tags stores an encrypted empty list and does not return the column to NULL.
  EXPECT_EQ(app.count("SELECT length(tags_encrypted) FROM attachments WHERE id = '" + b + "'"), 28 + 2);  // "[]"

  const std::string unknown = crypto::new_uuid_v4();
  // Setting tags on an unknown file changes no row and still succeeds; only reading them reports
  // the missing row.
  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", unknown}, {"tags", {"x"}}}.dump()), nullptr);
  EXPECT_EQ(app.error("get_attachment_tags", json{{"fileId", unknown}}.dump()), "Query returned no rows");
  EXPECT_EQ(app.error("set_attachment_tags", json{{"fileId", a}, {"tags", nullptr}}.dump()),
            "invalid args `tags` for command `set_attachment_tags`: invalid type: null, expected a sequence");
}

TEST_F(FileOrganization, AnUnreadableTagListFailsItsReadAndIsLeftOutOfTheListing) {
  const std::string good = attach("good");
  const std::string foreign = attach("foreign");
  const std::string not_a_list = attach("object");
  EXPECT_EQ(app.value("set_attachment_tags", json{{"fileId", good}, {"tags", {"kept"}}}.dump()), nullptr);
  {
    auto conn = db::Connection::open(vault::database_path(app.dir()), db::OpenMode::kMustExist);
    const Bytes value =
        *crypto::encrypt_data(crypto::KeyView(crypto::random_bytes(32).data(), 32), as_bytes(R"(["lost"])"));
    ASSERT_TRUE(conn->execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2", value, foreign).ok());
    // Encrypted with the vault's own key, so decryption works and the failure comes from the JSON
    // being an object where a list is expected.
    const Bytes object = *crypto::encrypt_data(app.session().keys.vault_key(), as_bytes(R"({"a":1})"));
    ASSERT_TRUE(conn->execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2", object, not_a_list).ok());
  }
  EXPECT_EQ(app.error("get_attachment_tags", json{{"fileId", foreign}}.dump()), "failed to decrypt tags");
  // Only the start of the message is compared; what follows the prefix is left open.
  EXPECT_EQ(app.error("get_attachment_tags", json{{"fileId", not_a_list}}.dump()).rfind("invalid tag json: ", 0), 0u);
  // One bad file must not fail the whole listing: both unreadable lists are skipped and the good
  // tag remains.
  EXPECT_EQ(app.value("list_all_file_tags"), json({"kept"}));
}

}  // namespace
}  // namespace grix::commands
