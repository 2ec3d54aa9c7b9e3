// The window "main": a frameless GtkWindow holding the web view, with resize borders of its own
// (the page draws the title bar, the window manager draws no frame), the window operations the
// page's title bar asks for, and its placement kept in ".window-state.json".
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/app_context.h"
#include "app/desktop_events.h"
#include "app/window_state.h"

namespace grix::host {

class MainWindow final : public app::MainWindowControl {
 public:
  struct Handlers {
    // A close request (the page's Close, the window manager): true lets the window close.
    std::function<bool()> close_requested;
    // The window is gone (after a close was let through).
    std::function<void()> destroyed;
  };

  // Main thread. Builds the window from `spec` around `view` (which it packs and then owns through
  // GTK) and restores the placement stored in `state_file` (empty: none). Not shown yet.
  MainWindow(const app::AppContext& context, WebKitWebView* view, std::filesystem::path state_file, Handlers handlers);
  ~MainWindow() override;  // saves the placement and destroys the window if it still exists
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Nullptr once the window was destroyed.
  GtkWindow* gtk_window() const { return window_; }
  bool exists() const { return window_ != nullptr; }

  // Shows the window for the first time (after restoring its placement).
  void show_initially();

  // app::MainWindowControl
  bool show_and_focus() override;
  void hide() override;
  // As show_and_focus, with the X server time of the event that asked for it (focus stealing
  // prevention lets a window come forward only with a recent time).
  bool show_and_focus_at(std::uint32_t event_time);

  // The title bar's operations.
  void minimize();
  // Toggles maximize; `done` runs once the window manager reported the new state, or after a short
  // wait when it does not (no window manager, or it refuses).
  void toggle_maximize(std::function<void()> done);
  bool is_maximized() const;
  // Asks the window to close, exactly as the window manager's close does.
  void request_close();
  // Starts a window move under the pointer if the primary button is still held from the press that
  // the page answered with this request; otherwise nothing (a move after the release would stick).
  void start_dragging();

  // The native handle for platform calls (the X11 window id on X11, else the GdkWindow), or nothing
  // when the window does not exist or is not realized.
  std::optional<void*> native_handle() const;

  // Writes the placement now (also done shortly after every move or resize, and at the end).
  void save_placement();

 private:
  struct PointerPress {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
    bool held = false;
  };

  void build_resize_borders(GtkWidget* overlay);
  void update_resize_borders();
  void schedule_save();
  void finish_maximize_waiters();
  void restore_placement();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_view_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_view_button_release(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_border_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_border_press(GtkWidget*, GdkEventButton*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_save_timer(gpointer self);
  static gboolean on_maximize_timeout(gpointer self);

  std::optional<GdkWindowEdge> edge_at(GtkWidget* border, double x, double y) const;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<GtkWidget*> borders_;
  std::filesystem::path state_file_;
  Handlers handlers_;
  app::MainWindowSpec spec_;
  app::WindowPlacement placement_;  // the last normal (not maximized) size and position
  bool maximized_ = false;
  PointerPress last_press_;
  guint save_timer_ = 0;
  guint maximize_timer_ = 0;
  std::vector<std::function<void()>> maximize_waiters_;
};

}  // namespace grix::host
