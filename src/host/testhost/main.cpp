// grix-testhost: the real backend behind HTTP on 127.0.0.1, for browser tests and conformance
// checks. Built with the tests, never installed.
//
//   HOME=/tmp/x grix-testhost [--port N]
//
// GRIX_TESTHOST_CHEAP_KDF=1 makes every key derivation the cheapest Argon2id (1 pass, 8 KiB), for
// tests that create and open many vaults; vaults made so open only under the same setting.
//
// Prints its base URL ("http://127.0.0.1:PORT/") as the first line on stdout, then serves until
// SIGINT or SIGTERM. The vault is the real one under $HOME/Documents/Grix; the per-user folders are
// $HOME/.local/share and $HOME/.config (the XDG variables are ignored, so a test never touches the
// real user's files).
//
// Routes
//   POST /__ipc/cmd/<name>   a command. Body: the JSON argument object (any Content-Type but the two
//                            below), raw bytes ("application/octet-stream"), or the binary envelope
//                            ("application/x-grix-envelope", ipc/envelope.h). Answer: 200 with
//                            application/json (the value) or application/octet-stream (raw bytes);
//                            a failure is 400 (404 for an unknown command) with the error text as a
//                            JSON string.
//   POST /__ipc/host/<op>    an emulated host operation (ipc/host_ops.h); dialogs answer from the queue.
//   GET  /__ipc/events       server-sent events, one "event: <name>" with "data: null" and its position
//                            as "id" per event; Last-Event-ID resumes after that position.
//   POST /__test/dialog-queue       body: a JSON array of answers (a path, a list of paths, or null).
//   POST /__test/trigger/<what>     session-lock | tray-host-appeared | tray-lock | global-shortcut
//   POST /__test/advance-clock      body: {"seconds": N}: moves the backend's clocks (monotonic and
//                                   wall) N seconds ahead, so idleness and waits pass without waiting.
//   GET  /__test/events             the events so far, as a JSON array of names.
//   POST /__test/events/clear       forgets the events so far (for /__test/events).
//   GET  /__test/host-log           the host operations so far: [{"op": ..., "body": ...}].
//   GET  anything else       the embedded page files (assets/embedded_assets.h; unknown paths give
//                            /index.html, /__ipc/ paths never do), Brotli-decoded for the client.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "app/backend.h"
#include "app/env.h"
#include "commands/interrupted.h"
#include "commands/registry.h"
#include "commands/settings.h"
#include "assets/embedded_assets.h"
#include "host/testhost/emulated_desktop.h"
#include "ipc/host_ops.h"
#include "ipc/http_bridge.h"
#include "util/clock.h"

namespace grix::host {
namespace {

std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer_error(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(json_string(text), "application/json");
}

// The system clocks plus an offset the test moves forward: the auto-lock's idleness and the
// failed-attempt waits are measured on it, so a test skips minutes without sleeping through them.
class AdjustableClock final : public Clock {
 public:
  MonoTime monotonic_now() const override { return system_clock().monotonic_now() + offset(); }
  WallTime wall_now() const override {
    return system_clock().wall_now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset());
  }
  void advance(std::chrono::seconds by) { offset_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(by).count(); }

 private:
  std::chrono::milliseconds offset() const { return std::chrono::milliseconds(offset_ms_.load()); }
  std::atomic<std::int64_t> offset_ms_{0};
};

class TestHost {
 public:
  explicit TestHost(const std::filesystem::path& home)
      : clock_(std::make_shared<AdjustableClock>()), backend_(make_env(home, clock_), desktop_, events_, host_options()) {
    commands::register_all_commands(backend_.dispatcher());
    commands::tidy_vault_folder_at_start(backend_.state());
    commands::apply_startup_settings(backend_.state(), desktop_);
    backend_.start();
    add_routes();
  }

  // Binds to 127.0.0.1 (`port` 0: any free port). Returns the port, or -1.
  int bind(int port) {
    if (port == 0) return server_.bind_to_any_port("127.0.0.1");
    return server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  void serve() { server_.listen_after_bind(); }
  bool listening() const { return server_.is_running(); }
  void stop() {
    stopping_ = true;
    server_.stop();
  }

 private:
  static app::Backend::Options host_options() {
    app::Backend::Options options;
    options.watch_session = false;  // the test raises the session flags through /__test/trigger
    return options;
  }

  static app::Env make_env(const std::filesystem::path& home, std::shared_ptr<const Clock> clock) {
    app::Env env = app::Env::product();
    env.user_dirs = platform::user_dirs_under_home(home);
    env.home = home;
    env.clock = std::move(clock);
    // Tests that start many vaults (the kill tests) ask for the cheapest Argon2id; the program
    // itself has no such switch.
    if (const char* cheap = std::getenv("GRIX_TESTHOST_CHEAP_KDF"); cheap != nullptr && std::string_view(cheap) == "1") {
      env.kdf_params = crypto::KdfParams{1, 8 * 1024};
    }
    return env;
  }

  void add_routes() {
    httplib::Headers headers{{"X-Content-Type-Options", std::string(assets::kContentTypeOptions)}, {"Cache-Control", "no-store"}};
    headers.emplace("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    server_.set_default_headers(headers);

    server_.Post(R"(/__ipc/cmd/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      command(req, res);
    });
    server_.Post(R"(/__ipc/host/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      host_op(req.matches[1].str(), req, res);
    });
    server_.Get("/__ipc/events", [this](const httplib::Request& req, httplib::Response& res) { event_stream(req, res); });
    server_.Post("/__test/dialog-queue", [this](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json answers = nlohmann::json::parse(req.body, nullptr, false);
      if (!answers.is_array()) return answer_error(res, 400, "the body must be a JSON array of answers");
      desktop_.queue_dialog_answers(answers.get<std::vector<nlohmann::json>>());
      res.set_content("null", "application/json");
    });
    server_.Post(R"(/__test/trigger/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      trigger(req.matches[1].str(), res);
    });
    server_.Post("/__test/advance-clock", [this](const httplib::Request& req, httplib::Response& res) {
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body["seconds"].is_number_integer() || body["seconds"].get<std::int64_t>() < 0) {
        return answer_error(res, 400, "the body must be {\"seconds\": a whole number of seconds, 0 or more}");
      }
      clock_->advance(std::chrono::seconds(body["seconds"].get<std::int64_t>()));
      res.set_content("null", "application/json");
    });
    server_.Get("/__test/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(nlohmann::json(events_.all()).dump(), "application/json");
    });
    server_.Post("/__test/events/clear", [this](const httplib::Request&, httplib::Response& res) {
      events_.clear();
      res.set_content("null", "application/json");
    });
    server_.Get("/__test/host-log", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(log_mutex_);
      res.set_content(host_log_.dump(), "application/json");
    });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The page files are stored compressed and decoded here; left to itself the HTTP library would
      // compress each one again on every request (seconds for the PDF worker on a busy machine), which
      // is wasted work on a loopback connection.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      asset(req.path, res);
    });
  }

  void command(const httplib::Request& req, httplib::Response& res) {
    // Answers go out as they are, as the window's scheme handler sends them: left to itself the HTTP
    // library would compress each one for a browser that accepts it (over a second for a 10 MB
    // search index), time that no page in the real window spends.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    // The request object is not used after this handler: its body moves into the payload, which
    // wipes a JSON text when it is done with it.
    std::string body = std::move(const_cast<httplib::Request&>(req).body);
    ipc::Payload payload = ipc::payload_for(req.get_header_value("Content-Type"), std::move(body));
    std::promise<ipc::Reply> answered;
    auto future = answered.get_future();
    backend_.submit({req.matches[1].str(), std::move(payload)},
                    [&answered](ipc::Reply reply) { answered.set_value(std::move(reply)); });
    send(res, ipc::response_for(future.get()));
  }

  // The same status, type and body as the window's scheme handler sends.
  static void send(httplib::Response& res, const ipc::HttpResponse& response) {
    res.status = response.status;
    res.set_content(std::string(as_text(response.body_view())), response.content_type);
  }

  void host_op(const std::string& op, const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(log_mutex_);
      nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
      host_log_.push_back({{"op", op}, {"body", body.is_discarded() ? nlohmann::json(nullptr) : body}});
    }
    nlohmann::json answer = nullptr;
    if (op == ipc::kHostOpenDialog || op == ipc::kHostSaveDialog) {
      answer = desktop_.next_dialog_answer();
    } else if (op == ipc::kHostWindowMinimize) {
      desktop_.update_window([](auto& w) { w.minimized = true; });
    } else if (op == ipc::kHostWindowToggleMaximize) {
      desktop_.update_window([](auto& w) { w.maximized = !w.maximized; });
    } else if (op == ipc::kHostWindowIsMaximized) {
      answer = desktop_.window().maximized;
    } else if (op == ipc::kHostWindowClose) {
      // A close request: with the tray on the window hides and the vault stays as it is; with the
      // tray off the keys are wiped and the window closes (the real application then ends).
      if (backend_.state().tray_enabled()) {
        desktop_.update_window([](auto& w) { w.visible = false; });
      } else {
        backend_.state().clear_session_keys();
        desktop_.update_window([](auto& w) { w.exists = false; w.visible = false; });
      }
    } else if (op == ipc::kHostWindowStartDragging) {
      // nothing to drag
    } else {
      return answer_error(res, 404, "Command " + op + " not found");
    }
    res.set_content(answer.dump(), "application/json");
  }

  void trigger(const std::string& what, httplib::Response& res) {
    if (what == "session-lock") {
      backend_.signals().raise_session_locked();
    } else if (what == "tray-host-appeared") {
      backend_.signals().raise_tray_host_appeared();
    } else if (what == "tray-lock") {
      events_.emit(app::kEventTrayLockRequested);
    } else if (what == "global-shortcut") {
      desktop_.update_window([](auto& w) { w.visible = true; w.minimized = false; });
      if (backend_.state().quick_capture_enabled() && backend_.state().is_unlocked()) {
        events_.emit(app::kEventGlobalHotkey);
      }
    } else {
      return answer_error(res, 404, "unknown trigger " + what);
    }
    res.set_content("null", "application/json");
  }

  // Each event carries its position as its id, so a page whose stream broke and came back (the
  // browser reconnects with Last-Event-ID) receives what it missed; an idle stream sends a comment
  // every half second, which also finds a closed connection.
  void event_stream(const httplib::Request& req, httplib::Response& res) {
    std::size_t start = events_.all().size();
    if (req.has_header("Last-Event-ID")) {
      const std::string last = req.get_header_value("Last-Event-ID");
      char* end = nullptr;
      const unsigned long long id = std::strtoull(last.c_str(), &end, 10);
      if (end != last.c_str() && *end == '\0' && id <= start) start = static_cast<std::size_t>(id);
    }
    auto cursor = std::make_shared<std::size_t>(start);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this, cursor](size_t, httplib::DataSink& sink) {
      if (stopping_) return false;
      const std::size_t first = *cursor;
      const std::vector<std::string> events = events_.wait_after(*cursor, std::chrono::milliseconds(500));
      std::string chunk;
      for (std::size_t i = 0; i < events.size(); ++i) {
        chunk += "id: " + std::to_string(first + i + 1) + "\nevent: " + events[i] + "\ndata: null\n\n";
      }
      if (chunk.empty()) chunk = ":\n\n";
      if (!sink.write(chunk.data(), chunk.size())) return false;
      return sink.is_writable();
    });
  }

  void asset(const std::string& path, httplib::Response& res) {
    const assets::Asset* asset = assets::find_asset(path);
    if (asset == nullptr) return answer_error(res, 404, "not found");
    send(res, ipc::asset_response(*asset));
  }

  std::shared_ptr<AdjustableClock> clock_;
  EmulatedDesktop desktop_;
  EventLog events_;
  app::Backend backend_;
  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  std::mutex log_mutex_;
  nlohmann::json host_log_ = nlohmann::json::array();
};

}  // namespace
}  // namespace grix::host

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: grix-testhost [--port N]\n");
      return 2;
    }
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    std::fprintf(stderr, "grix-testhost: HOME must be set to an absolute folder\n");
    return 2;
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  grix::host::TestHost host(home);
  const int bound = host.bind(port);
  if (bound < 0) {
    std::fprintf(stderr, "grix-testhost: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::atomic<bool> served{false};
  std::thread stopper([&] {
    int received = 0;
    sigwait(&signals, &received);
    signalled = true;
    // A stop that lands before the server has started listening is not seen by it: wait until
    // it listens (or has already ended), then stop it once.
    while (!served && !host.listening()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host.stop();
  });
  host.serve();
  served = true;
  // The server also ends when it fails; then the stopper thread still waits and is woken here.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
