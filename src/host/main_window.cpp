/*
 * Keeps the web view in one top-level window, lays resize strips over its edges and remembers
 * where the window stood. Window events update placement_ and maximized_; a timer gathers bursts
 * of them into one write of the state file, while an accepted close request and the destructor
 * write at once. Callers of toggle_maximize wait in a list that is answered by the state event, a
 * timeout or the window's destroy signal. That signal also clears window_ and view_, which is why
 * later calls check window_ before using it.
 */
#include "host/main_window.h"

#include "host/gdk_x11.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace grix::host {
namespace {

// Width of the invisible resize borders along the window's edges, and how far from a corner the
// border resizes both ways.
constexpr int kBorderThickness = 5;
constexpr int kCornerReach = 16;
// Object data key under which each border strip carries its Side, stored as the value plus one.
constexpr const char* kSideKey = "grix-border-side";
// How long a maximize toggle waits for the window manager before it answers the page anyway.
constexpr guint kMaximizeWaitMs = 500;
// Moves and resizes come in bursts: the placement is written once they have settled.
constexpr guint kSaveDelaySeconds = 1;
// A restored position is used only when this much of the window's top strip lies on a monitor,
// so that the title bar can still be grabbed.
constexpr int kVisibleTitleWidth = 100;
constexpr int kVisibleTitleHeight = 20;
// Height of the strip, measured down from the window's top, that title_on_some_monitor tests.
constexpr int kTitleBarHeight = 44;

enum class Side { Top, Bottom, Left, Right };

// The names are CSS cursor names, the form gdk_cursor_new_from_name looks up.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

// One monitor alone must show enough of the strip; parts on several monitors are not added up. On
// a single 1920x1080 monitor at the origin, a window 800 wide at x = 1850 overlaps by 70 pixels,
// less than 100, and is rejected; at y = -30 the strip keeps 14 of its 44 rows, less than 20, and
// is rejected too. A true result also means that x and y are both set, which restore_placement
// relies on.
bool title_on_some_monitor(const app::WindowPlacement& placement) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !placement.x || !placement.y) return false;
  const GdkRectangle title{*placement.x, *placement.y, placement.width, kTitleBarHeight};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    GdkRectangle overlap;
    if (gdk_rectangle_intersect(&title, &area, &overlap) && overlap.width >= kVisibleTitleWidth &&
        overlap.height >= kVisibleTitleHeight) {
      return true;
    }
  }
  return false;
}

// GDK reports the name "unknown" when no window manager has announced itself on the X11 screen.
bool window_manager_running() {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gdk_screen_get_default();
  if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
    return std::string_view(gdk_x11_screen_get_window_manager_name(screen)) != "unknown";
  }
#endif
  return true;  // elsewhere the compositor is the window manager
}

// The provider applies to this widget alone, not to its children. The style context holds its own
// reference, so the local one is dropped at the end.
void paint_black(GtkWidget* widget) {
  // The page is black; so is everything around it before its first paint, instead of a white flash.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "* { background-color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

// The order matters at the end: the stored placement is applied last, over the default size taken
// from spec_ and with the signal handlers already connected. GTK owns the top-level window, so it
// is ended with gtk_widget_destroy and not by dropping a reference.
MainWindow::MainWindow(const app::AppContext& context, WebKitWebView* view, std::filesystem::path state_file,
                       Handlers handlers)
    : view_(view), state_file_(std::move(state_file)), handlers_(std::move(handlers)), spec_(context.main_window) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(spec_.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_decorated(window_, spec_.decorated);
  gtk_window_set_resizable(window_, spec_.resizable);
  GdkGeometry geometry{};
  geometry.min_width = spec_.min_width;
  geometry.min_height = spec_.min_height;
  // Only the minimum fields are filled in, and the mask tells GTK to read no others.
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(window_, spec_.width, spec_.height);
  paint_black(GTK_WIDGET(window_));

  // The pixels are static data of the program, so the pixbuf may point at them.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             context.window_icon_size, context.window_icon_size,
                                             4 * context.window_icon_size, nullptr, nullptr);
  if (icon != nullptr) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  // The view is the overlay's main child and fills it; the border strips are stacked above it.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  build_resize_borders(overlay);
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  // This signal can still refuse the close, while "destroy" reports that the window is already
  // going.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // Before the web view's own handlers: the press that may start a window move.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_view_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_view_button_release), this);
  // The page (window.close) or a WebDriver session closing the view: the same close request.
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

  restore_placement();
}

MainWindow::~MainWindow() {
  // A timer left running would call back into a freed object.
  if (save_timer_ != 0) g_source_remove(save_timer_);
  if (maximize_timer_ != 0) g_source_remove(maximize_timer_);
  save_timer_ = maximize_timer_ = 0;
  if (window_ != nullptr) {
    save_placement();
    GtkWindow* window = window_;
    // Disconnected before the destroy call, so on_destroy does not run and the destroyed handler
    // is not told about a tear-down that the owner started itself.
    g_signal_handlers_disconnect_by_data(window, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
  }
}

// Without a stored state the size from spec_ stays. With one, size and maximized state are used
// even when the position is rejected; the window manager then chooses the place.
void MainWindow::restore_placement() {
  auto stored = app::load_window_state(state_file_);
  if (!stored) return;
  placement_ = *stored;
  gtk_window_set_default_size(window_, stored->width, stored->height);
  if (title_on_some_monitor(*stored)) {
    gtk_window_move(window_, *stored->x, *stored->y);
  } else {
    // Forgets the rejected position, so that a save before the next configure event does not write
    // it back.
    placement_.x.reset();
    placement_.y.reset();
  }
  // Asked for after the normal size is set, so that unmaximizing returns to that size.
  if (stored->maximized) gtk_window_maximize(window_);
}

// gtk_widget_show_all also shows the border strips, so their visibility is corrected right after
// it. By then the window has its GdkWindow, whose state the correction reads.
void MainWindow::show_initially() {
  if (window_ == nullptr) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  update_resize_borders();
  gtk_window_present(window_);
}

// Zero stands for "no user event", which makes the X11 branch below fetch a time.
bool MainWindow::show_and_focus() { return show_and_focus_at(0); }

// Showing comes first: it creates the GdkWindow of a window that was never shown, and the server
// time is asked through that. Outside X11 an event time of 0 is passed on as it is, which GDK
// takes as the current time.
bool MainWindow::show_and_focus_at(std::uint32_t event_time) {
  if (window_ == nullptr) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (event_time == 0 && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    // Without the time of a user event the window manager may refuse the focus; the server's
    // current time is what a fresh user request carries.
    event_time = gdk_x11_get_server_time(gdk_window);
  }
#endif
  gtk_window_present_with_time(window_, event_time);
  return true;
}

void MainWindow::hide() {
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::minimize() {
  if (window_ != nullptr) gtk_window_iconify(window_);
}

// The maximize request is asynchronous, so `done` is kept until the window state changes. It runs
// at once when there is no window, and after the timeout when no change arrives.
void MainWindow::toggle_maximize(std::function<void()> done) {
  if (window_ == nullptr) {
    done();
    return;
  }
  maximize_waiters_.push_back(std::move(done));
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  // A running timer is not restarted, so later callers share the first one's deadline: calls at 0
  // and 300 ms are both answered by about 500 ms.
  if (maximize_timer_ == 0) maximize_timer_ = g_timeout_add(kMaximizeWaitMs, on_maximize_timeout, this);
}

bool MainWindow::is_maximized() const { return window_ != nullptr && gtk_window_is_maximized(window_); }

// Takes the same way as a close by the window manager, through on_delete, so it can be refused.
void MainWindow::request_close() {
  if (window_ != nullptr) gtk_window_close(window_);
}

// Needs the press recorded by on_view_button_press, because the window manager wants the button,
// root position and time of the event that began the drag. A request that arrives after the
// release is ignored; otherwise a move would begin with no button down.
void MainWindow::start_dragging() {
  if (window_ == nullptr || !last_press_.held || last_press_.button != GDK_BUTTON_PRIMARY) return;
  last_press_.held = false;  // the window manager owns the pointer until the release
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
}

// Empty until the window is realized. On X11 the pointer's value is the window's XID, a number and
// not an address, so it must not be dereferenced; elsewhere it is the GdkWindow itself.
std::optional<void*> MainWindow::native_handle() const {
  if (window_ == nullptr || !gtk_widget_get_realized(GTK_WIDGET(window_))) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return std::nullopt;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(gdk_window)) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(gdk_x11_window_get_xid(gdk_window)));
  }
#endif
  return static_cast<void*>(gdk_window);
}

// Cancels a waiting save first, since this write already covers it. An empty state_file_ turns
// saving off, and a failed write is reported but does not stop the caller.
void MainWindow::save_placement() {
  if (save_timer_ != 0) {
    g_source_remove(save_timer_);
    save_timer_ = 0;
  }
  if (state_file_.empty()) return;
  app::WindowPlacement stored = placement_;
  // placement_ holds the geometry of the normal window, and its own flag may still be the one
  // loaded at start, so the current flag is put in here.
  stored.maximized = maximized_;
  Status saved = app::store_window_state(state_file_, stored);
  if (!saved.ok()) std::fprintf(stderr, "Failed to save the window placement: %s\n", saved.message().c_str());
}

// Each call restarts the delay: changes at 0, 0.4 and 0.8 seconds lead to a single write at about
// 1.8 seconds.
void MainWindow::schedule_save() {
  if (save_timer_ != 0) g_source_remove(save_timer_);
  save_timer_ = g_timeout_add_seconds(kSaveDelaySeconds, on_save_timer, this);
}

void MainWindow::finish_maximize_waiters() {
  if (maximize_timer_ != 0) {
    g_source_remove(maximize_timer_);
    maximize_timer_ = 0;
  }
  // The list is taken out before the waiters run, so one that calls toggle_maximize again adds to
  // a fresh list instead of changing the one being walked. As the timer is already cleared, that
  // call also starts its own.
  auto waiters = std::move(maximize_waiters_);
  maximize_waiters_.clear();
  for (auto& waiter : waiters) waiter();
}

// ---- resize borders ---------------------------------------------------------------------------

void MainWindow::build_resize_borders(GtkWidget* overlay) {
  // The strips overlap in the corners. It does not matter which one gets the pointer there,
  // because edge_at gives the same diagonal for both: the left end of Top and the upper end of
  // Left are both north-west.
  for (Side side : {Side::Top, Side::Bottom, Side::Left, Side::Right}) {
    GtkWidget* border = gtk_event_box_new();
    // An input-only strip above the web view: it takes the pointer along the edge and draws nothing.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(border), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(border), TRUE);
    gtk_widget_add_events(border, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
    const bool horizontal = side == Side::Top || side == Side::Bottom;
    gtk_widget_set_halign(border, horizontal ? GTK_ALIGN_FILL : (side == Side::Left ? GTK_ALIGN_START : GTK_ALIGN_END));
    gtk_widget_set_valign(border, horizontal ? (side == Side::Top ? GTK_ALIGN_START : GTK_ALIGN_END) : GTK_ALIGN_FILL);
    gtk_widget_set_size_request(border, horizontal ? -1 : kBorderThickness, horizontal ? kBorderThickness : -1);
    // Top has the value 0, which would read back the same as a key that was never set; adding one
    // keeps them apart.
    g_object_set_data(G_OBJECT(border), kSideKey, GINT_TO_POINTER(static_cast<int>(side) + 1));
    g_signal_connect(border, "motion-notify-event", G_CALLBACK(on_border_motion), this);
    g_signal_connect(border, "enter-notify-event", G_CALLBACK(on_border_motion), this);
    g_signal_connect(border, "button-press-event", G_CALLBACK(on_border_press), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), border);
    borders_.push_back(border);
  }
}

// A maximized or fullscreen window has no edge to drag, so its strips are hidden and the pointer
// reaches the page right up to the border. Without a GdkWindow the state counts as normal.
void MainWindow::update_resize_borders() {
  if (window_ == nullptr) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  const GdkWindowState state = gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
  const bool fixed = (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  for (GtkWidget* border : borders_) gtk_widget_set_visible(border, !fixed);
}

// Translates the point to window coordinates and checks how close it is to the ends of the strip.
// On the Top strip of a window 900 wide, x = 10 gives north-west, 450 north and 884 (900 - 16)
// north-east. On the Right strip of one 600 high, y = 590 is past 584 and gives south-east. The
// result is empty without a window, for a widget without a side marker, or when the translation
// fails.
std::optional<GdkWindowEdge> MainWindow::edge_at(GtkWidget* border, double x, double y) const {
  if (window_ == nullptr) return std::nullopt;
  const int marker = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(border), kSideKey));
  if (marker == 0) return std::nullopt;
  const auto side = static_cast<Side>(marker - 1);
  int wx = 0;
  int wy = 0;
  if (!gtk_widget_translate_coordinates(border, GTK_WIDGET(window_), static_cast<int>(x), static_cast<int>(y), &wx, &wy)) {
    return std::nullopt;
  }
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
  const bool near_left = wx < kCornerReach;
  const bool near_right = wx >= width - kCornerReach;
  const bool near_top = wy < kCornerReach;
  const bool near_bottom = wy >= height - kCornerReach;
  switch (side) {
    case Side::Top:
      return near_left ? GDK_WINDOW_EDGE_NORTH_WEST : near_right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
    case Side::Bottom:
      return near_left ? GDK_WINDOW_EDGE_SOUTH_WEST : near_right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
    case Side::Left:
      return near_top ? GDK_WINDOW_EDGE_NORTH_WEST : near_bottom ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
    case Side::Right:
      return near_top ? GDK_WINDOW_EDGE_NORTH_EAST : near_bottom ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
  }
  return std::nullopt;
}

gboolean MainWindow::on_border_motion(GtkWidget* border, GdkEventMotion* event, gpointer data) {
  // Also connected to enter-notify-event: both events start with the same window, x and y fields.
  auto* self = static_cast<MainWindow*>(data);
  auto edge = self->edge_at(border, event->x, event->y);
  if (!edge || event->window == nullptr) return FALSE;
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(event->window), cursor_name(*edge));
  // Set on the window that received the event. A null cursor, when the theme lacks the name, makes
  // it use its parent's.
  gdk_window_set_cursor(event->window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return TRUE;
}

gboolean MainWindow::on_border_press(GtkWidget* border, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Double and triple clicks arrive as further events of other types and are passed over, so one
  // press starts one resize.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY || self->window_ == nullptr) return FALSE;
  auto edge = self->edge_at(border, event->x, event->y);
  if (!edge) return FALSE;
  // From here the window manager runs the resize; it needs root coordinates and the time of the
  // press.
  gtk_window_begin_resize_drag(self->window_, *edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// ---- window signals ---------------------------------------------------------------------------

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const bool close = self->handlers_.close_requested ? self->handlers_.close_requested() : true;
  // Saved now because on_destroy cancels the timer and clears window_, after which the destructor
  // no longer saves.
  if (close) self->save_placement();
  // FALSE lets GTK go on to destroy the window; TRUE keeps it open.
  return close ? FALSE : TRUE;
}

// The pointers are cleared before any callback runs, so a callback that calls back into this
// object finds no window and does nothing to it. Callers waiting for a maximize are answered here,
// since no state event will follow, and the owner is told last.
void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->save_timer_ != 0) g_source_remove(self->save_timer_);
  if (self->maximize_timer_ != 0) g_source_remove(self->maximize_timer_);
  self->save_timer_ = self->maximize_timer_ = 0;
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->borders_.clear();
  self->finish_maximize_waiters();
  if (self->handlers_.destroyed) self->handlers_.destroyed();
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_ == nullptr) return FALSE;
  if ((event->width < self->spec_.min_width || event->height < self->spec_.min_height) && !window_manager_running()) {
    // A window manager keeps the window at its minimum size; without one, another program can
    // configure it smaller directly, and the window sets its size back.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_))) {
      // With a minimum of 600x400, a window configured to 500x700 is set to 600x700: each
      // dimension is raised separately.
      gdk_window_resize(gdk_window, std::max(event->width, self->spec_.min_width),
                        std::max(event->height, self->spec_.min_height));
    }
  }
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
  const GdkWindowState state = gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
  const auto special = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                       GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_WITHDRAWN;
  // Only the normal state is recorded. Otherwise the maximized size would replace the size to
  // return to, and a maximized window restored at the next start would have nothing smaller to go
  // back to.
  if ((state & special) == 0) {
    self->placement_.width = std::max(event->width, self->spec_.min_width);
    self->placement_.height = std::max(event->height, self->spec_.min_height);
    int x = 0;
    int y = 0;
    // Asked from GTK and not read from the event, because this is the position that
    // gtk_window_move accepts when the placement is restored.
    gtk_window_get_position(self->window_, &x, &y);
    self->placement_.x = x;
    self->placement_.y = y;
    self->schedule_save();
  }
  // FALSE lets GTK's own handler run, which lays out the contents for the new size.
  return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Reacts to changes from any source, including the window manager's own controls, so maximized_
  // follows the real state and not what was requested.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->schedule_save();
    self->finish_maximize_waiters();
  }
  if ((event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) {
    self->update_resize_borders();
  }
  return FALSE;
}

gboolean MainWindow::on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // The extra events of a double click are skipped, so the recorded press stays the plain one.
  // FALSE passes the event on to the page in either case.
  if (event->type == GDK_BUTTON_PRESS) {
    self->last_press_ = PointerPress{event->button, event->x_root, event->y_root, event->time, true};
  }
  return FALSE;
}

gboolean MainWindow::on_view_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Releasing a different button leaves the recorded press held.
  if (event->button == self->last_press_.button) self->last_press_.held = false;
  return FALSE;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer data) { static_cast<MainWindow*>(data)->request_close(); }

gboolean MainWindow::on_save_timer(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared before saving, because save_placement would otherwise remove the very source that is
  // running; the return value removes it.
  self->save_timer_ = 0;
  self->save_placement();
  return G_SOURCE_REMOVE;
}

gboolean MainWindow::on_maximize_timeout(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared first for the same reason as in on_save_timer. The waiters learn that the wait is
  // over, not whether the window changed.
  self->maximize_timer_ = 0;
  self->finish_maximize_waiters();
  return G_SOURCE_REMOVE;
}

}  // namespace grix::host
