/*
 * Runs the desktop program on the GTK main loop. run_app settles which instance runs, builds the
 * context, initialises GTK and then creates the Application, whose constructor connects backend,
 * web view and window and whose run() blocks until quit(). Shortcut, tray, knocks and signals
 * arrive as callbacks on the loop and are passed to the app functions, while host operations asked
 * for by the page arrive in perform(). The app::Desktop methods hand their work to the loop
 * through loop_.call. Everything is taken down once, in a fixed order, by shut_down().
 */
#include "host/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/desktop_events.h"
#include "app/window_state.h"
#include "assets/embedded_assets.h"
#include "commands/interrupted.h"
#include "commands/registry.h"
#include "commands/settings.h"
#include "host/file_dialogs.h"
#include "ipc/host_ops.h"
#include "platform/capture_protection.h"

namespace grix::host {
namespace {

// How long a second start waits for the running instance to answer its knock.
constexpr auto kHandOverPatience = std::chrono::seconds(5);
constexpr const char* kShortcutAccelerator = "<Ctrl><Shift>V";

// The window "main" as the desktop handlers see it when the request carries an event time.
class TimedWindow final : public app::MainWindowControl {
 public:
  TimedWindow(MainWindow& window, std::uint32_t time) : window_(window), time_(time) {}
  // Window managers may refuse the focus to a request that no user action explains; the time of
  // the key press shows that there was one.
  bool show_and_focus() override { return window_.show_and_focus_at(time_); }
  void hide() override { window_.hide(); }

 private:
  MainWindow& window_;
  std::uint32_t time_;
};

ipc::HttpResponse null_answer() { return ipc::json_response("null"); }

}  // namespace

Application::Application(const app::AppContext& context, app::Env env, std::unique_ptr<platform::InstanceClaim> claim,
                         const WebViewOptions& options)
    : context_(context), claim_(std::move(claim)), events_(loop_) {
  // Both paths are read from `env` here because it is moved into the backend below and must not be
  // used after that.
  tray_icon_dir_ = platform::instance_dir(env.user_dirs) / "icons";
  const std::filesystem::path state_file = app::window_state_path(env.user_dirs);

  backend_ = std::make_unique<app::Backend>(std::move(env), *this, events_);
  commands::register_all_commands(backend_->dispatcher());
  // Before the page can send its first command and before the settings are read: a change of the
  // vault that the end of the last run interrupted is finished or undone.
  commands::tidy_vault_folder_at_start(backend_->state());

  web_context_ = create_web_context(options);
  scheme_ = std::make_unique<SchemeHandler>(context_, *backend_, loop_, *this);
  // Registered before the load at the end of the constructor, so that the handler is in place
  // before the page's first request.
  scheme_->register_on(web_context_);
  WebKitWebView* view = create_web_view(web_context_, context_, options);
  events_.attach(view);

  MainWindow::Handlers handlers;
  handlers.close_requested = [this] {
    // The handler reads window_ when it runs; at this point the pointer is still null. Only the
    // outcome CloseWindow answers true.
    return app::on_close_requested(backend_->state(), *window_) == app::CloseOutcome::CloseWindow;
  };
  handlers.destroyed = [this] { quit(0); };
  window_ = std::make_unique<MainWindow>(context_, view, state_file, std::move(handlers));

  const std::string page_url(context_.page_url);
  webkit_web_view_load_uri(view, page_url.c_str());
}

Application::~Application() { shut_down(); }

int Application::run() {
  window_->show_initially();
  // The ids are kept so that shut_down can detach the callbacks, which hold a bare pointer to this
  // object.
  sources_.push_back(g_idle_add(on_setup_idle, this));
  sources_.push_back(g_unix_fd_add(claim_->listen_fd(), G_IO_IN, on_knock_ready, this));
  // GLib delivers these signals through the main loop, so the callback is ordinary code and not
  // bound by the limits of a signal handler.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sources_.push_back(g_unix_signal_add(signal, on_terminate_signal, this));
  running_ = true;
  gtk_main();
  running_ = false;
  shut_down();
  return exit_code_;
}

// The one-time setup when the loop starts: the shortcut, the tray, the stored settings, the window's
// close handling (installed with the window) and the background workers.
void Application::setup() {
  // The program can run without the shortcut or the tray, so a failure of either is reported and
  // the setup goes on.
  Status shortcut = shortcut_.register_shortcut(kShortcutAccelerator, [this](std::uint32_t time) { on_shortcut(time); });
  if (!shortcut.ok()) backend_->state().env().report("Failed to register global shortcut: " + shortcut.message());

  Status tray = create_tray_on_main_thread();
  if (!tray.ok()) backend_->state().env().report("Failed to create tray icon: " + tray.message());

  commands::apply_startup_settings(backend_->state(), *this);
  // Fitting a maximized frameless window to its monitor is the window manager's job here.
  backend_->start();
}

void Application::quit(int exit_code) {
  exit_code_ = exit_code;
  // gtk_main_quit belongs to a running loop. When the window is destroyed during shut_down,
  // running_ is already false and only the exit code is stored.
  if (running_) gtk_main_quit();
}

void Application::shut_down() {
  // run() calls this when the loop ends and the destructor calls it again, so the second call has
  // to do nothing.
  if (shut_down_) return;
  shut_down_ = true;
  for (guint source : sources_) {
    // The setup source removes itself after its one run but its id stays in the list, and
    // g_source_remove complains about an id it cannot find.
    GSource* attached = g_main_context_find_source_by_id(nullptr, source);
    if (attached != nullptr && !g_source_is_destroyed(attached)) g_source_remove(source);
  }
  sources_.clear();
  // Nothing new reaches the backend, and a command waiting for the main loop is released, before
  // the command thread is stopped.
  if (scheme_) scheme_->stop();
  loop_.close();
  backend_.reset();  // wipes the keys
  tray_.reset();
  // The view was handed to the window, so the events let go of it before the window is destroyed.
  events_.attach(nullptr);
  window_.reset();   // saves the placement
  // Our own reference to the web context is dropped only after the window with its view is gone.
  if (web_context_ != nullptr) g_object_unref(web_context_);
  web_context_ = nullptr;
  // Given up last, so that this process still counts as the running instance while the backend and
  // the window are being closed.
  claim_.reset();
}

// ---- events of the desktop ----------------------------------------------------------------------

void Application::on_tray_item(std::string_view id) {
  if (app::on_tray_menu_item(id, backend_->state(), *this, *window_, events_) == app::TrayOutcome::ExitApplication) {
    quit(0);
  }
}

void Application::on_shortcut(std::uint32_t event_time) {
  TimedWindow window(*window_, event_time);
  app::on_global_shortcut_pressed(backend_->state(), *this, window, events_);
}

void Application::on_knock() {
  // Several knocks answered in one go show the window once; a wake-up without a knock does
  // nothing.
  if (claim_->answer_knocks() > 0) app::show_main_window(backend_->state(), *this, *window_);
}

gboolean Application::on_setup_idle(gpointer self) {
  static_cast<Application*>(self)->setup();
  // Removes the source, as the setup must run only once.
  return G_SOURCE_REMOVE;
}

gboolean Application::on_knock_ready(gint, GIOCondition, gpointer self) {
  static_cast<Application*>(self)->on_knock();
  return G_SOURCE_CONTINUE;
}

gboolean Application::on_terminate_signal(gpointer self) {
  static_cast<Application*>(self)->quit(0);
  // The source stays until shut_down removes it, so a repeated signal leads here again.
  return G_SOURCE_CONTINUE;
}

// ---- app::Desktop --------------------------------------------------------------------------------

std::optional<Status> Application::set_main_window_capture_protection(bool enabled) {
  // GTK work belongs on the main thread, so the loop runs the lambda and the caller waits for its
  // result. The last argument is the answer when the loop no longer takes calls, as in the other
  // methods of this group.
  return loop_.call<std::optional<Status>>(
      [this, enabled]() -> std::optional<Status> {
        // An empty answer means that there is no window or no native handle, which differs from an
        // error while setting the protection.
        auto handle = window_ ? window_->native_handle() : std::nullopt;
        if (!handle) return std::nullopt;
        return platform::set_capture_protection(*handle, enabled);
      },
      std::nullopt);
}

bool Application::has_tray_icon() {
  return loop_.call<bool>([this] { return tray_ != nullptr; }, false);
}

Status Application::create_tray_icon() {
  return loop_.call<Status>([this] { return create_tray_on_main_thread(); },
                            make_error("the application is shutting down"));
}

void Application::remove_tray_icon() {
  (void)loop_.call<bool>(
      [this] {
        tray_.reset();
        return true;
      },
      false);
}

Status Application::create_tray_on_main_thread() {
  // Both the setup and create_tray_icon lead here; an icon that already exists counts as success,
  // so there is never a second one.
  if (tray_) return ok_status();
  auto tray = TrayIcon::create(tray_icon_dir_, context_.window_icon_rgba, context_.window_icon_size,
                               [this](std::string_view id) { on_tray_item(id); });
  if (!tray.ok()) return tray.error();
  tray_ = std::move(*tray);
  return ok_status();
}

// ---- host operations ------------------------------------------------------------------------------

void Application::perform(const std::string& op, std::string body, Finish finish) {
  // Each branch either calls `finish` once or moves it into a callback that answers later; a new
  // branch must do the same, or the page's request stays unanswered.
  if (op == ipc::kHostOpenDialog || op == ipc::kHostSaveDialog) {
    auto options = ipc::parse_dialog_options(body);
    if (!options.ok()) return finish(ipc::error_response(ipc::kStatusCommandFailed, options.message()));
    const DialogKind kind = op == ipc::kHostOpenDialog ? DialogKind::Open : DialogKind::Save;
    // A save dialog ignores the page's `multiple`. The flag is copied out because the callback may
    // run when `options` is gone.
    const bool multiple = kind == DialogKind::Open && options->multiple;
    show_file_dialog(window_->gtk_window(), kind, *options,
                     [finish = std::move(finish), multiple](std::vector<std::string> paths) {
                       auto answer = ipc::dialog_answer_json(paths, multiple);
                       finish(answer.ok() ? ipc::json_response(std::move(*answer))
                                          : ipc::error_response(ipc::kStatusCommandFailed, answer.message()));
                     });
  } else if (op == ipc::kHostWindowMinimize) {
    window_->minimize();
    finish(null_answer());
  } else if (op == ipc::kHostWindowToggleMaximize) {
    window_->toggle_maximize([finish = std::move(finish)] { finish(null_answer()); });
  } else if (op == ipc::kHostWindowIsMaximized) {
    finish(ipc::json_response(window_->is_maximized() ? "true" : "false"));
  } else if (op == ipc::kHostWindowClose) {
    // Answered first: the close may take the page with it.
    finish(null_answer());
    loop_.post([this] { window_->request_close(); });
  } else if (op == ipc::kHostWindowStartDragging) {
    window_->start_dragging();
    finish(null_answer());
  } else {
    finish(ipc::error_response(ipc::kStatusNotFound, "Command " + op + " not found"));
  }
}

// ---- the program ---------------------------------------------------------------------------------

int run_app(int argc, char** argv) {
  WebViewOptions options;
#ifndef NDEBUG
  options.developer_extras = true;
#endif
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else {
      std::fprintf(stderr, "usage: grix [--automation]\n");
      return 2;
    }
  }

  g_set_prgname("com.grix.app");
  g_set_application_name("Grix");
  app::Env env = app::Env::product();

  // Before anything is shown: a second start hands over to the running instance and ends.
  auto claim = platform::claim_single_instance(platform::instance_dir(env.user_dirs), kHandOverPatience);
  if (!claim.ok()) {
    std::fprintf(stderr, "Grix cannot start: %s\n", claim.message().c_str());
    return 1;
  }
  // An empty claim without an error means that the running instance has answered, so this start
  // ends as a success.
  if (*claim == nullptr) return 0;

  auto context = app::build_app_context_on_own_thread(assets::embedded_asset_table());
  if (!context.ok()) {
    std::fprintf(stderr, "error: the generated application context failed during creation: %s\n",
                 context.message().c_str());
    return 101;
  }

  // gtk_init would end the process by itself, while this variant returns and leaves the message
  // and exit code to us. It comes after the claim, so a second start can hand over without opening
  // a display.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Grix needs a graphical desktop, but no display could be opened (DISPLAY or WAYLAND_DISPLAY)\n");
    return 1;
  }

  // `context` is declared earlier in this function and is therefore destroyed after the
  // application that was given it.
  Application application(*context, std::move(env), std::move(*claim), options);
  return application.run();
}

}  // namespace grix::host
