// The desktop application: one window "main" with the page, the tray icon, the global shortcut,
// the single-instance listener and the backend, wired together on the GTK main loop. It is also the
// "application handle" the backend holds (app::Desktop): calls from the command thread are carried
// to the main loop and waited for.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "app/app_context.h"
#include "app/backend.h"
#include "app/desktop.h"
#include "app/env.h"
#include "host/global_shortcut.h"
#include "host/main_loop.h"
#include "host/main_window.h"
#include "host/page_events.h"
#include "host/scheme_handler.h"
#include "host/tray.h"
#include "host/web_view.h"
#include "platform/single_instance.h"

namespace grix::host {

class Application final : public app::Desktop, public HostOperations {
 public:
  // Main thread, after gtk_init. Builds everything and loads the page; shows nothing yet.
  Application(const app::AppContext& context, app::Env env, std::unique_ptr<platform::InstanceClaim> claim,
              const WebViewOptions& options);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Shows the window, runs the setup once the loop turns, and runs the loop until the application
  // ends. Returns the exit code (0 for Quit, for the last window closing and for SIGTERM/SIGINT).
  int run();

  // app::Desktop: from any thread.
  std::optional<Status> set_main_window_capture_protection(bool enabled) override;
  bool has_tray_icon() override;
  Status create_tray_icon() override;
  void remove_tray_icon() override;

  // HostOperations: main thread.
  void perform(const std::string& op, std::string body, Finish finish) override;

 private:
  void setup();
  void quit(int exit_code);
  void on_tray_item(std::string_view id);
  void on_shortcut(std::uint32_t event_time);
  void on_knock();
  Status create_tray_on_main_thread();
  void shut_down();

  static gboolean on_setup_idle(gpointer self);
  static gboolean on_knock_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_terminate_signal(gpointer self);

  const app::AppContext& context_;
  std::unique_ptr<platform::InstanceClaim> claim_;
  std::filesystem::path tray_icon_dir_;
  MainLoopBridge loop_;
  PageEvents events_;
  std::unique_ptr<app::Backend> backend_;
  std::unique_ptr<SchemeHandler> scheme_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayIcon> tray_;
  GlobalShortcut shortcut_;
  std::vector<guint> sources_;
  bool running_ = false;
  bool shut_down_ = false;
  int exit_code_ = 0;
};

// The program: single instance, application context, display, application, loop. Arguments:
// none, or "--automation" (let a WebDriver session drive the window, for automated tests).
// Returns the process's exit code: 0 normally and for a second start that handed over, 101 when
// the application context cannot be built, 1 without a display, 2 for unknown arguments.
int run_app(int argc, char** argv);

}  // namespace grix::host
