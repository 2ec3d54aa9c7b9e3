// Saves that put a new body in place (a note's save, a template's update) change the row and the
// body together or not at all: also when the database refuses the change at its very end, as it
// does while another program holds it open for reading, after the new body is already written.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "db/sqlite.h"
#include "notes/notes.h"
#include "notes/templates.h"
#include "support/unlocked_vault.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

namespace fs = std::filesystem;
using testing::UnlockedVault;

// A read transaction on the vault database, as another program reading it holds one: a change
// cannot commit meanwhile and fails after the busy timeout with "database is locked".
class Reader {
 public:
  explicit Reader(const fs::path& dir)
      : conn_(std::move(db::Connection::open(vault::database_path(dir), db::OpenMode::kMustExist)).value()) {
    EXPECT_TRUE(conn_.execute_batch("BEGIN; SELECT COUNT(*) FROM notes;").ok());
  }
  ~Reader() { (void)conn_.execute_batch("ROLLBACK"); }

 private:
  db::Connection conn_;
};

std::set<std::string> blob_files(const UnlockedVault& vault) {
  const auto names = UnlockedVault::entries(vault::blobs_dir(vault.dir()));
  return {names.begin(), names.end()};
}

using TitleAndBody = std::pair<std::string, std::string>;

TEST(BodySaves, ASaveRefusedAtItsEndLeavesTheOldValuesAndNoNewFile) {
  struct Case {
    const char* what;
    std::function<std::string(const vault::Session&)> create;
    std::function<Status(const vault::Session&, const std::string& id)> save;
    std::function<TitleAndBody(const vault::Session&, const std::string& id)> read;
  };
  const std::vector<Case> cases = {
      {"a note's save",
       [](const vault::Session& s) { return *create_note(s, "old title", "old body", std::nullopt, std::nullopt); },
       [](const vault::Session& s, const std::string& id) {
         return update_note(s, id, "new title", "new body", std::nullopt);
       },
       [](const vault::Session& s, const std::string& id) {
         auto note = get_note(s, id);
         return note.ok() ? TitleAndBody{note->title, note->body} : TitleAndBody{note.message(), ""};
       }},
      {"a template's update", [](const vault::Session& s) { return *create_template(s, "old title", "d", "old body"); },
       [](const vault::Session& s, const std::string& id) {
         return update_template(s, id, "new title", "d", "new body");
       },
       [](const vault::Session& s, const std::string& id) {
         auto read = get_template(s, id);
         return read.ok() ? TitleAndBody{read->name, read->body} : TitleAndBody{read.message(), ""};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnlockedVault vault;
    const std::string id = c.create(vault.session());
    const std::set<std::string> before = blob_files(vault);
    {
      Reader reader(vault.dir());
      EXPECT_EQ(c.save(vault.session(), id).message(), "database is locked");
    }
    EXPECT_EQ(c.read(vault.session(), id), (TitleAndBody{"old title", "old body"}));
    EXPECT_EQ(blob_files(vault), before);

    ASSERT_TRUE(c.save(vault.session(), id).ok());
    EXPECT_EQ(c.read(vault.session(), id), (TitleAndBody{"new title", "new body"}));
    EXPECT_EQ(blob_files(vault).size(), 1u) << "the replaced body stays beside the new one";
  }
}

}  // namespace
}  // namespace grix::notes
