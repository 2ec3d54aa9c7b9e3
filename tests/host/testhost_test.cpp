// Starts the real grix-testhost and talks to it over HTTP, as the browser tests do.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include "ipc/envelope.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/testhost_process.h"

namespace grix {
namespace {

using testing::TestHostProcess;

struct Answer {
  int status;
  std::string content_type;
  std::string body;
};

Answer post(httplib::Client& client, const std::string& path, const std::string& body,
            const std::string& type = "application/json") {
  auto res = client.Post(path.c_str(), body, type.c_str());
  if (!res) return {0, "", "no answer"};
  return {res->status, res->get_header_value("Content-Type"), res->body};
}

TEST(TestHost, ServesCommandsAndHostOperationsOverHttp) {
  testing::TempDir home;
  TestHostProcess host(home.path());
  ASSERT_EQ(host.base_url().rfind("http://127.0.0.1:", 0), 0u) << host.base_url();
  ASSERT_EQ(host.base_url().back(), '/');
  httplib::Client client(host.base_url().substr(0, host.base_url().size() - 1));

  // A value, a body error, an argument error, an unknown command.
  Answer enabled = post(client, "/__ipc/cmd/is_auto_start_enabled", "{}");
  EXPECT_EQ(enabled.status, 200);
  EXPECT_EQ(enabled.content_type, "application/json");
  EXPECT_EQ(enabled.body, "false");
  Answer not_initialized = post(client, "/__ipc/cmd/load_settings", "{}");
  EXPECT_EQ(not_initialized.status, 400);
  EXPECT_EQ(not_initialized.body, R"("Vault not initialized")");
  Answer bad_args = post(client, "/__ipc/cmd/save_settings", R"({"settings":{"auto_lock_minutes":"5"}})");
  EXPECT_EQ(bad_args.status, 400);
  EXPECT_EQ(bad_args.body,
            R"("invalid args `settings` for command `save_settings`: invalid type: string \"5\", expected u32")");
  Answer raw = post(client, "/__ipc/cmd/save_settings", "\x01\x02", "application/octet-stream");
  EXPECT_EQ(raw.body,
            R"("invalid args `settings` for command `save_settings`: command save_settings expected a value for key settings but the IPC call used a bytes payload")");
  Answer envelope = post(client, "/__ipc/cmd/save_settings", ipc::encode_envelope("{}", {{"settings", as_bytes("x")}}),
                         std::string(ipc::kEnvelopeContentType));
  EXPECT_EQ(envelope.body,
            R"("invalid args `settings` for command `save_settings`: invalid type: byte array, expected struct AppSettings")");
  Answer unknown = post(client, "/__ipc/cmd/Load_settings", "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"("Command Load_settings not found")");

  // Dialogs answer from the queue the test fills; an empty queue is a cancel.
  EXPECT_EQ(post(client, "/__test/dialog-queue", R"(["/tmp/a.zip", null])").status, 200);
  EXPECT_EQ(post(client, "/__ipc/host/save_dialog", R"({"defaultPath":"backup.grix"})").body, R"("/tmp/a.zip")");
  EXPECT_EQ(post(client, "/__ipc/host/open_dialog", "{}").body, "null");
  EXPECT_EQ(post(client, "/__ipc/host/open_dialog", "{}").body, "null");
  EXPECT_EQ(post(client, "/__ipc/host/window_is_maximized", "{}").body, "false");
  EXPECT_EQ(post(client, "/__ipc/host/window_toggle_maximize", "{}").body, "null");
  EXPECT_EQ(post(client, "/__ipc/host/window_is_maximized", "{}").body, "true");
  Answer bad_op = post(client, "/__ipc/host/window_fly", "{}");
  EXPECT_EQ(bad_op.status, 404);
  EXPECT_EQ(bad_op.body, R"("Command window_fly not found")");

  // A session lock reaches the page as an event from the next auto-lock tick.
  EXPECT_EQ(post(client, "/__test/trigger/session-lock", "").status, 200);
  std::string events;
  testing::eventually([&] {
    auto res = client.Get("/__test/events");
    events = res ? res->body : "";
    return events == R"(["session-locked"])";
  });
  EXPECT_EQ(events, R"(["session-locked"])");

  // The embedded page is served for "/" and for unknown paths, with the policy headers;
  // /__ipc/ paths are never page files.
  for (const char* path : {"/", "/notes/deep/link"}) {
    auto page = client.Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_NE(page->body.find("<div id=\"app\">"), std::string::npos) << path;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("form-action 'none'"), std::string::npos);
  }
  auto ipc_get = client.Get("/__ipc/cmd/load_settings");
  ASSERT_TRUE(ipc_get);
  EXPECT_EQ(ipc_get->status, 404);

  const int status = host.stop();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace grix
