#include "host/testhost/test_host.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "app/backend.h"
#include "app/env.h"
#include "commands/interrupted.h"
#include "commands/registry.h"
#include "commands/settings.h"
#include "crypto/secret.h"
#include "assets/embedded_assets.h"
#include "host/testhost/emulated_desktop.h"
#include "ipc/host_ops.h"
#include "ipc/http_bridge.h"
#include "util/clock.h"
#include "util/large_buffer.h"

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

}  // namespace

class TestHost::Server {
 public:
  Server(const std::filesystem::path& home, TestHostOptions options)
      : clock_(std::make_shared<AdjustableClock>()),
        backend_(make_env(home, clock_, options), desktop_, events_, host_options()) {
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

  static app::Env make_env(const std::filesystem::path& home, std::shared_ptr<const Clock> clock,
                           TestHostOptions options) {
    app::Env env = app::Env::product();
    env.user_dirs = platform::user_dirs_under_home(home);
    env.home = home;
    env.clock = std::move(clock);
    if (options.cheap_key_derivation) env.kdf_params = crypto::KdfParams{1, 8 * 1024};
    return env;
  }

  void add_routes() {
    httplib::Headers headers{{"X-Content-Type-Options", std::string(assets::kContentTypeOptions)}, {"Cache-Control", "no-store"}};
    headers.emplace("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    server_.set_default_headers(headers);

    // Commands read their own body (see read_body), so that it is not first collected by the library.
    server_.Post(R"(/__ipc/cmd/(.+))",
                 [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                   command(req, res, content);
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

  void command(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
    // Answers go out as they are, as the window's scheme handler sends them: left to itself the HTTP
    // library would compress each one for a browser that accepts it (over a second for a 10 MB
    // search index), time that no page in the real window spends.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    auto body = read_body(req, content);
    if (!body.ok()) return send(res, ipc::error_response(ipc::kStatusCommandFailed, body.message()));
    // The payload wipes a JSON text when it is done with it.
    ipc::Payload payload = ipc::payload_for(req.get_header_value("Content-Type"), std::move(*body));
    std::promise<ipc::Reply> answered;
    auto future = answered.get_future();
    backend_.submit({req.matches[1].str(), std::move(payload)},
                    [&answered](ipc::Reply reply) { answered.set_value(std::move(reply)); });
    send(res, ipc::response_for(future.get()));
  }

  // The request body in one buffer of the size the request announces, filled as the pieces arrive
  // (the library would gather it in a string that grows by copies, leaving each copy behind
  // unwiped). A command's JSON may hold a password: a body longer than announced is moved to a
  // larger buffer with the old one wiped.
  static Result<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& content) {
    std::string body;
    reserve_large(body, req.get_header_value<std::uint64_t>("Content-Length"));
    const bool whole = content([&body](const char* data, std::size_t size) {
      if (body.size() + size > body.capacity()) {
        std::string larger;
        reserve_large(larger, std::max(2 * body.capacity(), body.size() + size));
        larger.append(body);
        crypto::secure_wipe(body.data(), body.size());
        body = std::move(larger);
      }
      body.append(data, size);
      return true;
    });
    if (!whole) {
      crypto::secure_wipe(body.data(), body.size());
      return make_error("the request body cannot be read");
    }
    return body;
  }

  // The same status, type and body as the window's scheme handler sends. The body goes to the socket
  // from the response's own buffer: a large answer is not copied again on its way out.
  static void send(httplib::Response& res, ipc::HttpResponse response) {
    res.status = response.status;
    auto owned = std::make_shared<ipc::HttpResponse>(std::move(response));
    const std::size_t size = owned->body_view().size();
    if (size == 0) return res.set_content(std::string(), owned->content_type);
    res.set_content_provider(size, owned->content_type,
                             [owned](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const char* data = reinterpret_cast<const char*>(owned->body_view().data());
                               return sink.write(data + offset, length);
                             });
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

TestHost::TestHost(const std::filesystem::path& home, TestHostOptions options)
    : server_(std::make_unique<Server>(home, options)) {}

TestHost::~TestHost() = default;

int TestHost::bind(int port) { return server_->bind(port); }
void TestHost::serve() { server_->serve(); }
bool TestHost::listening() const { return server_->listening(); }
void TestHost::stop() { server_->stop(); }

}  // namespace grix::host
