/*
 * Turns D-Bus signals into two callbacks, session locked and tray host appeared, on a thread with
 * its own GLib main context. That thread connects to the buses, subscribes, waits briefly for the
 * tray host's starting state, reports ready and then runs the main loop until the destructor ends
 * it. It also removes the subscriptions and closes the connections, so the GLib objects tied to
 * the context are used and released where their callbacks run. Only the ready flag is shared under
 * the mutex.
 */
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/session_monitor.h"

namespace grix::platform {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

bool socket_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The address of a bus without starting one (GLib would try to autolaunch a session bus).
std::string session_bus_address() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    if (socket_exists(socket)) return "unix:path=" + socket;
  }
  return {};
}

std::string system_bus_address() {
  if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); env && *env) return env;
  const std::string socket = "/run/dbus/system_bus_socket";
  if (socket_exists(socket)) return "unix:path=" + socket;
  return {};
}

// Returns a connection the caller owns, or null when the address is empty or the bus cannot be
// reached. It is private to this monitor, not GLib's shared one, so run() may close it.
GDBusConnection* connect(const std::string& address) {
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  // With exit-on-close set, GLib would end the whole process when the bus goes away.
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

class LinuxSessionMonitor final : public SessionMonitor {
 public:
  LinuxSessionMonitor(Handlers handlers, Buses buses)
      : handlers_(std::move(handlers)), buses_(std::move(buses)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Started last, because run() uses the context and the loop at once.
    thread_ = std::thread([this] { run(); });
  }

  ~LinuxSessionMonitor() override {
    // Before it is ready, the thread already dispatches this context while waiting for the tray
    // report. A quit source handled there would come before g_main_loop_run and be lost, and join
    // would then wait forever.
    wait_until_ready();
    // Quitting through a source works even when the thread is ready but has not entered the loop
    // yet: the source stays pending until the loop dispatches it.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    // The context holds its own reference after the attach, so this drops only ours.
    g_source_unref(quit);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void wait_until_ready() override {
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }

 private:
  void run() {
    // GLib delivers signal and name-watch callbacks to the context that is the thread's default
    // when they are registered, so this must come before connecting and subscribing.
    g_main_context_push_thread_default(context_);
    const std::string system_address = buses_.system_bus.empty() ? system_bus_address() : buses_.system_bus;
    const std::string session_address = buses_.session_bus.empty() ? session_bus_address() : buses_.session_bus;
    system_ = connect(system_address);
    session_ = connect(session_address);
    if (system_) watch_logind();
    if (session_) watch_session_bus();
    wait_for_initial_tray_report();
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();

    g_main_loop_run(loop_);

    // Subscriptions carry a bare pointer to this object, so they must be gone before the
    // destructor finishes.
    for (auto& [connection, id] : subscriptions_) g_dbus_connection_signal_unsubscribe(connection, id);
    if (tray_watch_ != 0) g_bus_unwatch_name(tray_watch_);
    // Let pending unsubscribe and unwatch notifications run before the connections go.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    for (GDBusConnection* connection : {system_, session_}) {
      if (!connection) continue;
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  // The object path of this process's logind session, or empty.
  std::string logind_session_path() {
    // Returns an empty string on any failure. The call waits at most 2 seconds and does not start
    // logind when it is not running.
    auto call = [&](const char* method, GVariant* args) -> std::string {
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          system_, kLogindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", method, args,
          G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
      if (error) g_error_free(error);
      if (!reply) return {};
      const gchar* path = nullptr;
      // "&o" lends a pointer into the reply, so the path is copied before the reply is released.
      g_variant_get(reply, "(&o)", &path);
      std::string result = path ? path : "";
      g_variant_unref(reply);
      return result;
    };
    std::string path = call("GetSession", g_variant_new("(s)", "auto"));
    // The lookup by process id is made only when the first one gives nothing. Together the two can
    // delay readiness by up to 4 seconds.
    if (path.empty()) path = call("GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())));
    return path;
  }

  void subscribe(GDBusConnection* connection, const char* sender, const char* interface, const char* member,
                 const char* path, const char* arg0, GDBusSignalCallback callback) {
    // A null sender, path or arg0 matches any value. The id is stored with its connection, since
    // unsubscribing needs both.
    guint id = g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, arg0,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    subscriptions_.emplace_back(connection, id);
  }

  void watch_logind() {
    const std::string path = logind_session_path();
    // Without a session path nothing is subscribed; a null path would match the lock signals of
    // other sessions too.
    if (path.empty()) return;
    subscribe(system_, kLogindName, "org.freedesktop.login1.Session", "Lock", path.c_str(), nullptr,
              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
                static_cast<LinuxSessionMonitor*>(self)->session_locked();
              });
    // The first argument of PropertiesChanged names the interface, so this filter drops changes to
    // other interfaces. One lock may arrive both here and as Lock, so the handler can run twice
    // for it.
    subscribe(system_, kLogindName, "org.freedesktop.DBus.Properties", "PropertiesChanged", path.c_str(),
              "org.freedesktop.login1.Session",
              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer self) {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                GVariant* changed = g_variant_get_child_value(parameters, 1);
                gboolean locked = FALSE;
                // The lookup fails when LockedHint is not among the changes or is not a boolean. A
                // change to false, an unlock, is ignored.
                if (g_variant_lookup(changed, "LockedHint", "b", &locked) && locked) {
                  static_cast<LinuxSessionMonitor*>(self)->session_locked();
                }
                g_variant_unref(changed);
              });
  }

  void watch_session_bus() {
    auto on_active_changed = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self) {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
      gboolean active = FALSE;
      g_variant_get(parameters, "(b)", &active);
      if (active) static_cast<LinuxSessionMonitor*>(self)->session_locked();
    };
    // No sender or path is given, so the signal is accepted from whichever program and object
    // emits this interface.
    subscribe(session_, nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr, nullptr, on_active_changed);
    subscribe(session_, nullptr, "org.gnome.ScreenSaver", "ActiveChanged", nullptr, nullptr, on_active_changed);

    // GLib reports the name's current state once after this call, as appeared or vanished, and
    // later each change.
    tray_watch_ = g_bus_watch_name_on_connection(
        session_, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<LinuxSessionMonitor*>(self)->tray_host_seen(true);
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<LinuxSessionMonitor*>(self)->tray_host_seen(false);
        },
        this, nullptr);
  }

  // The first report of the tray host's name tells its state at start; waiting for it (briefly)
  // means that an appearance after wait_until_ready() is never mistaken for that state.
  void wait_for_initial_tray_report() {
    // Without a session bus there is no watch, and so no report to wait for.
    if (tray_watch_ == 0) return;
    bool timed_out = false;
    // The timer sits in the same context, so it wakes the blocking iteration below after 2 seconds
    // if no report comes. In that case a late first report is still taken as the starting state.
    GSource* timeout = g_timeout_source_new(2000);
    g_source_set_callback(
        timeout, [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timeout, context_);
    while (!tray_initial_reported_ && !timed_out) g_main_context_iteration(context_, TRUE);
    // The timer's callback writes to a local variable, so the source must be destroyed before this
    // method returns.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }

  // Runs on the monitor's thread, possibly before wait_until_ready() returns, as the wait for the
  // tray report also dispatches lock signals.
  void session_locked() {
    if (handlers_.session_locked) handlers_.session_locked();
  }

  // The first report tells the state at start; only a later appearance is news.
  void tray_host_seen(bool present) {
    // Absent then present calls the handler once. Present at start calls nothing until the host
    // vanishes and appears again.
    if (!tray_initial_reported_) {
      tray_initial_reported_ = true;
      return;
    }
    if (present && handlers_.tray_host_appeared) handlers_.tray_host_appeared();
  }

  Handlers handlers_;
  Buses buses_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* system_ = nullptr;
  GDBusConnection* session_ = nullptr;
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions_;
  guint tray_watch_ = 0;
  // Used on the monitor's thread alone once it runs, so it needs no lock.
  bool tray_initial_reported_ = false;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SessionMonitor> start_session_monitor(SessionMonitor::Handlers handlers,
                                                      SessionMonitor::Buses buses) {
  // Returns without waiting for the buses; a caller that needs the subscriptions in place must
  // call wait_until_ready().
  return std::make_unique<LinuxSessionMonitor>(std::move(handlers), std::move(buses));
}

}  // namespace grix::platform
