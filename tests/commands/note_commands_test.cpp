/*
 * Sends the note commands through the dispatcher with JSON text both ways, so command names,
 * argument keys and reply shapes are checked together. The fixture registers the commands over an
 * empty temporary folder; call() hands back the raw reply, while value() insists on success and
 * parses it. One test calls commands before any vault exists, the other follows a single note from
 * creation to deletion, each step using ids returned by earlier ones.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_context.h"
#include "commands/auth.h"
#include "commands/registry.h"
#include "support/app_fixtures.h"
#include "support/temp_dir.h"

namespace grix::commands {
namespace {

using nlohmann::json;

// The note commands as the page reaches them: JSON in, JSON out, through the dispatcher.
class NoteCommands : public ::testing::Test {
 protected:
  NoteCommands() : env(temp.path()), state(env.env()) { register_all_commands(dispatcher); }

  ipc::Reply call(std::string name, json args = json::object()) {
    app::CommandContext ctx{state, desktop};
    return dispatcher.dispatch({std::move(name), ipc::Payload::json(args.dump())}, ctx);
  }
  // An error reply fails the test but yields null instead of being parsed: its text, such as
  // "vault is locked", is not JSON and parsing it would throw.
  json value(std::string name, json args = json::object()) {
    ipc::Reply reply = call(name, std::move(args));
    EXPECT_FALSE(reply.is_error()) << name << ": " << reply.text();
    return reply.is_error() ? json() : json::parse(reply.text());
  }

  // Keep this order: env is built from temp's path and state from env, and members are constructed
  // as declared.
  testing::TempDir temp;
  testing::TestEnv env;
  app::AppState state;
  testing::FakeDesktop desktop;
  app::CommandDispatcher dispatcher;
};

TEST_F(NoteCommands, ALockedVaultRefusesEveryNoteCommand) {
  for (const char* name : {"list_notes", "list_folders", "list_all_tags", "list_templates", "build_search_index"}) {
    EXPECT_EQ(call(name).text(), "vault is locked") << name;
  }
}

TEST_F(NoteCommands, NotesRoundTripThroughTheBridge) {
  value("create_vault", {{"password", "pw"}});
  value("unlock_vault", {{"password", "pw"}});
  // A new vault already has three folders, and their order matters here: index 0 is "Personal",
  // index 1 becomes the note's folder.
  json folders = value("list_folders");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0]["name"], "Personal");
  const std::string work = folders[1]["id"];

  const std::string body = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"hello world"}]}]})";
  json id = value("create_note", {{"title", "First"}, {"body", body}, {"folderId", work}, {"tags", {"a", "b"}}});
  ASSERT_TRUE(id.is_string());
  json note = value("get_note", {{"id", id}});
  EXPECT_EQ(note["title"], "First");
  EXPECT_EQ(note["body"], body);
  EXPECT_EQ(value("get_note_tags", {{"id", id}}), json({"a", "b"}));

  json list = value("list_notes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["folder_id"], work);

  json index = value("build_search_index");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0]["body_text"], "hello world");
  // Building the index does not store it, so loading gives null until save_search_index has run.
  EXPECT_EQ(value("load_search_index"), json());
  value("save_search_index", {{"data", index.dump()}});
  EXPECT_EQ(value("load_search_index"), json(index.dump()));

  value("capture_revision", {{"noteId", id}});
  json revisions = value("list_revisions", {{"noteId", id}});
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(value("get_revision", {{"revisionId", revisions[0]["id"]}}), json(body));

  EXPECT_EQ(call("get_note", {{"id", "../../etc/passwd"}}).is_error(), true);
  value("delete_note", {{"id", id}});
  EXPECT_TRUE(value("list_notes").empty());
}

}  // namespace
}  // namespace grix::commands
