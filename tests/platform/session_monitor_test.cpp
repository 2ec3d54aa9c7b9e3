/*
 * Runs the session monitor against private message buses started for each fixture test, one in the
 * role of the system bus and one in that of the session bus. Test clients own names and emit
 * signals on them, and the monitor's two callbacks raise atomic counters that the tests wait on.
 * Delivery is asynchronous, so a lock signal that must be ignored is followed by one that counts,
 * and the total shows whether the first was taken. The monitor has to be ready before the first
 * signal, and the lock tests stop it before they compare the final count.
 */
#include "platform/session_monitor.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "support/eventually.h"
#include "support/temp_dir.h"

extern char** environ;

namespace grix::platform {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// A private message bus for one test.
class BusDaemon {
 public:
  // address_arg must outlive the spawn call, as argv holds bare pointers into it; the null pointer
  // ends the list. The spawn returns before the daemon listens, so the constructor waits until the
  // socket file exists.
  explicit BusDaemon(const std::filesystem::path& socket) : address_("unix:path=" + socket.string()) {
    const std::string address_arg = "--address=" + address_;
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                               const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                               const_cast<char*>(address_arg.c_str()), nullptr};
    started_ = posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv.data(), environ) == 0;
    started_ = started_ && eventually([&] { return std::filesystem::exists(socket); });
  }
  // The check matters because kill with -1 signals every process the user may signal, and -1 is
  // the value before a spawn. waitpid then reaps the child so that no zombie stays.
  ~BusDaemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// Opens a connection of its own instead of GLib's shared one, so each client has a separate unique
// name and can own or lose names independently. The message-bus flag makes GLib send the Hello
// call that a bus demands first. On failure the test is marked failed and null is returned;
// otherwise the caller owns the reference.
GDBusConnection* connect_to(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return c;
}

// A client of a private bus that can own names and emit signals.
class BusClient {
 public:
  explicit BusClient(const std::string& address) : connection_(connect_to(address)) {}
  ~BusClient() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  GDBusConnection* get() const { return connection_; }

  void request_name(const char* name) { bus_call("RequestName", g_variant_new("(su)", name, 0u)); }
  void release_name(const char* name) { bus_call("ReleaseName", g_variant_new("(s)", name)); }

  // A floating parameters variant is taken over by the emit call, so callers do not free it; null
  // means no arguments. The flush holds the caller until the signal has been written to the bus.
  void emit(const char* path, const char* interface, const char* member, GVariant* parameters) {
    GError* error = nullptr;
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member, parameters, &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  void bus_call(const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    if (reply) g_variant_unref(reply);
  }

  GDBusConnection* connection_;
};

// Answers logind's GetSession / GetSessionByPID with one session path, on a thread of its own.
class FakeLogind {
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

  explicit FakeLogind(const std::string& address) : client_(address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      // Registration ties method calls to the thread's default context, so this must come before
      // it; otherwise they would go to a context that no loop runs here.
      g_main_context_push_thread_default(context_);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.login1.Manager'>"
          "<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
          "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
          "</interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
          },
          nullptr, nullptr, {}};
      // The object is registered before the name is taken, so whoever sees the name can already
      // call it.
      registration_ = g_dbus_connection_register_object(client_.get(), "/org/freedesktop/login1", node->interfaces[0],
                                                        &vtable, nullptr, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      client_.request_name("org.freedesktop.login1");
      {
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      cv_.notify_all();
      g_main_loop_run(loop_);
      g_dbus_connection_unregister_object(client_.get(), registration_);
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
    // Waits until the name has been requested, so a monitor started after this constructor finds
    // the service. The flag covers a notify that comes before the wait.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeLogind() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    // The thread uses the loop and the context until it ends, so it is joined before both are
    // released.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  BusClient& client() { return client_; }

 private:
  BusClient client_;
  GMainContext* context_;
  GMainLoop* loop_;
  guint registration_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
};

class SessionMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buses are members and were started before this runs; without the program they failed to
    // start, so the skip has to come before the asserts.
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(system_bus.started());
    ASSERT_TRUE(session_bus.started());
  }

  // Waiting for readiness matters: a signal emitted before the monitor subscribes would be lost.
  // The callbacks use the fixture's counters, so the monitor must not outlive it.
  std::unique_ptr<SessionMonitor> start() {
    auto monitor = start_session_monitor({.session_locked = [this] { ++locks; },
                                          .tray_host_appeared = [this] { ++tray_appearances; }},
                                         {.system_bus = system_bus.address(), .session_bus = session_bus.address()});
    monitor->wait_until_ready();
    return monitor;
  }

  // Declared first, as both sockets lie inside it: it exists before the daemons start and is
  // removed after they stop.
  testing::TempDir temp;
  BusDaemon system_bus{temp.path() / "system"};
  BusDaemon session_bus{temp.path() / "session"};
  std::atomic<int> locks{0};
  std::atomic<int> tray_appearances{0};
};

TEST_F(SessionMonitorTest, ScreenSaverActivationReportsALock) {
  auto monitor = start();
  BusClient screensaver(session_bus.address());
  screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", FALSE));
  screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", TRUE));
  EXPECT_TRUE(eventually([&] { return locks == 1; }));
  screensaver.emit("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", g_variant_new("(b)", TRUE));
  EXPECT_TRUE(eventually([&] { return locks == 2; }));
  // Deactivation (the session unlocked) is no news; a later activation shows it was not counted.
  screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", FALSE));
  screensaver.emit("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", g_variant_new("(b)", TRUE));
  EXPECT_TRUE(eventually([&] { return locks == 3; }));
  monitor.reset();
  EXPECT_EQ(locks, 3);
}

TEST_F(SessionMonitorTest, LogindLockAndLockedHintOfThisSessionReportALock) {
  FakeLogind logind(system_bus.address());
  auto monitor = start();
  BusClient& bus = logind.client();
  bus.emit(FakeLogind::kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  EXPECT_TRUE(eventually([&] { return locks == 1; }));

  // Builds the PropertiesChanged arguments: interface, changed values, and an empty list of
  // invalidated names from the null pointer. g_variant_new consumes the builder, so it is set up
  // afresh on each call.
  auto changed = [&](gboolean locked_hint) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "LockedHint", g_variant_new_boolean(locked_hint));
    bus.emit(FakeLogind::kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &props, nullptr));
  };
  changed(FALSE);
  changed(TRUE);
  EXPECT_TRUE(eventually([&] { return locks == 2; }));
  // Another session's lock is not ours.
  bus.emit("/org/freedesktop/login1/session/_99", "org.freedesktop.login1.Session", "Lock", nullptr);
  // Had the foreign signal counted, the total would end at 4, not 3.
  bus.emit(FakeLogind::kSessionPath, "org.freedesktop.login1.Session", "Lock", nullptr);
  EXPECT_TRUE(eventually([&] { return locks == 3; }));
  monitor.reset();
  EXPECT_EQ(locks, 3);
}

TEST_F(SessionMonitorTest, TrayHostAppearingAfterStartIsReported) {
  BusClient watcher(session_bus.address());
  watcher.request_name("org.kde.StatusNotifierWatcher");  // present at start: not news
  auto monitor = start();
  // Losing the name is not reported, but taking it again is, even by the same connection; below,
  // another connection's claim counts as the second.
  watcher.release_name("org.kde.StatusNotifierWatcher");
  watcher.request_name("org.kde.StatusNotifierWatcher");
  EXPECT_TRUE(eventually([&] { return tray_appearances == 1; }));
  watcher.release_name("org.kde.StatusNotifierWatcher");
  BusClient other(session_bus.address());
  other.request_name("org.kde.StatusNotifierWatcher");
  EXPECT_TRUE(eventually([&] { return tray_appearances == 2; }));
  EXPECT_EQ(locks, 0);
}

TEST_F(SessionMonitorTest, TrayHostMissingAtStartThenAppearingIsReported) {
  auto monitor = start();
  EXPECT_EQ(tray_appearances, 0);
  BusClient watcher(session_bus.address());
  watcher.request_name("org.kde.StatusNotifierWatcher");
  EXPECT_TRUE(eventually([&] { return tray_appearances == 1; }));
}

TEST(SessionMonitorWithoutBus, StartsAndStopsSilently) {
  std::atomic<int> calls{0};
  testing::TempDir temp;
  auto monitor = start_session_monitor(
      {.session_locked = [&] { ++calls; }, .tray_host_appeared = [&] { ++calls; }},
      {.system_bus = "unix:path=" + (temp.path() / "no-system-bus").string(),
       .session_bus = "unix:path=" + (temp.path() / "no-session-bus").string()});
  // Must return even though neither connection can be made, or the test would hang here.
  monitor->wait_until_ready();
  monitor.reset();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace grix::platform
