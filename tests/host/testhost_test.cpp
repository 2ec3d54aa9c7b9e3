// Starts the real grix-testhost and talks to it over HTTP, as the browser tests do.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include "ipc/command_table.h"
#include "ipc/envelope.h"
#include "util/json_writer.h"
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

// Bodies of many megabytes go both ways whole and byte for byte, as the JSON text, the raw bytes and
// the envelope; a request sent in chunks, without its length announced, arrives whole too; and a
// failure after a large request still answers its status with the error text.
TEST(TestHost, LargeBodiesArriveWholeBothWays) {
  testing::TempDir home;
  TestHostProcess host(home.path(), {"GRIX_TESTHOST_CHEAP_KDF=1"});
  httplib::Client client(host.base_url().substr(0, host.base_url().size() - 1));
  ASSERT_EQ(post(client, "/__ipc/cmd/create_vault", R"({"password":"correct horse"})").status, 200);
  ASSERT_EQ(post(client, "/__ipc/cmd/unlock_vault", R"({"password":"correct horse"})").status, 200);

  // An index text as the page saves it, with escapes and characters of every UTF-8 length, 12 MB.
  std::string index = "[";
  for (int i = 0; index.size() < 12'000'000; ++i) {
    index += "{\"id\":\"" + std::to_string(i) + "\",\"body_text\":\"Gr\u00fc\u00dfe \\\"q\\\" \u20ac \U0001F600 C:\\\\x\"},";
  }
  index.back() = ']';
  const std::string data = json::to_text(index);  // the index as a JSON string, which is also the load answer
  Answer saved = post(client, "/__ipc/cmd/save_search_index", R"({"data":)" + data + "}");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "null");
  Answer loaded = post(client, "/__ipc/cmd/load_search_index", "{}");
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.content_type, "application/json");
  EXPECT_TRUE(loaded.body == data) << loaded.body.size() << " bytes instead of " << data.size();

  // The same save sent in pieces of 64 KB without a Content-Length.
  const std::string chunked_body = R"({"data":)" + data + "}";
  auto chunked = client.Post(
      "/__ipc/cmd/save_search_index",
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset == chunked_body.size()) {
          sink.done();
          return true;
        }
        return sink.write(chunked_body.data() + offset, std::min<std::size_t>(65536, chunked_body.size() - offset));
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200);
  EXPECT_TRUE(post(client, "/__ipc/cmd/load_search_index", "{}").body == data);

  // A file of 12 MB in the envelope, and back as raw bytes.
  std::string file(12'000'000, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 2654435761u) >> 24);
  Answer attached = post(client, "/__ipc/cmd/attach_file_bytes",
                         ipc::encode_envelope(R"({"name":"big.bin","mimeType":"application/octet-stream"})",
                                              {{"data", as_bytes(file)}}),
                         std::string(ipc::kEnvelopeContentType));
  ASSERT_EQ(attached.status, 200) << attached.body;
  const std::size_t id_at = attached.body.find(R"("id":")") + 6;
  const std::string id = attached.body.substr(id_at, attached.body.find('"', id_at) - id_at);
  Answer got = post(client, "/__ipc/cmd/get_attachment", R"({"fileId":")" + id + R"("})");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.content_type, "application/octet-stream");
  EXPECT_TRUE(got.body == file) << got.body.size() << " bytes instead of " << file.size();

  // A large request whose argument is of the wrong kind.
  Answer refused = post(client, "/__ipc/cmd/save_search_index", R"({"pad":)" + data + R"(,"data":5})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.content_type, "application/json");
  EXPECT_EQ(refused.body,
            R"("invalid args `data` for command `save_search_index`: invalid type: integer `5`, expected a string")");
}

// The page's contract test reads the command table from the host's output rather than from the sources.
TEST(TestHost, PrintsTheCommandTableAndExits) {
  FILE* pipe = ::popen(GRIX_TESTHOST_PATH " --command-table", "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(printed, ipc::command_table_json() + "\n");
}

}  // namespace
}  // namespace grix
