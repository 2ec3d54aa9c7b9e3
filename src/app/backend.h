// The backend as a host sees it: the shared state, the command table's dispatcher, the command
// thread, and the two background workers (auto-lock ticks and the session monitor).
//
// A host builds one Backend, registers the commands, starts it, and then hands every command request
// to `submit`; the answer comes back through a callback on the command thread, which the host posts
// to its own loop (GTK) or answers directly (the HTTP test host):
//
//   app::Backend backend(app::Env::product(), desktop, events);
//   commands::register_all_commands(backend.dispatcher());
//   backend.start();
//   backend.submit({name, ipc::Payload::json(body)}, [](ipc::Reply reply) { ... });
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/auto_lock.h"
#include "app/command_context.h"
#include "app/desktop.h"
#include "app/events.h"
#include "app/serial_queue.h"
#include "app/session_signals.h"
#include "platform/session_monitor.h"

namespace grix::app {

class Backend {
 public:
  struct Options {
    // Pause between two auto-lock ticks (from the end of one to the start of the next).
    std::chrono::steady_clock::duration tick_period = std::chrono::seconds(1);
    // Whether start() watches the desktop session (the test host raises the flags itself).
    bool watch_session = true;
    platform::SessionMonitor::Buses buses;
  };

  // `desktop` and `events` outlive the Backend.
  Backend(Env env, Desktop& desktop, EventSink& events, Options options);
  Backend(Env env, Desktop& desktop, EventSink& events) : Backend(std::move(env), desktop, events, Options{}) {}
  // Stops the session monitor, answers the requests already submitted, then ends the command thread.
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  AppState& state() { return state_; }
  SessionSignals& signals() { return signals_; }
  // Bind command bodies here before start().
  CommandDispatcher& dispatcher() { return dispatcher_; }

  // Starts the auto-lock ticks on the command thread and, if asked, the session monitor. Once.
  void start();

  using ReplyCallback = std::function<void(ipc::Reply)>;
  // Queues one request behind those submitted before; `done` receives the answer on the command
  // thread. Thread-safe. A request submitted while the Backend is being destroyed is dropped without
  // an answer, so a host stops taking requests (its server, its web view) before it destroys this.
  void submit(ipc::CommandRequest request, ReplyCallback done);

  // Runs `task` on the command thread, in line with the commands. Thread-safe.
  void post(std::function<void()> task) { queue_.post(std::move(task)); }

 private:
  void schedule_tick();

  AppState state_;
  SessionSignals signals_;
  Desktop& desktop_;
  CommandDispatcher dispatcher_;
  AutoLock auto_lock_;
  Options options_;
  std::unique_ptr<platform::SessionMonitor> monitor_;
  bool started_ = false;
  SerialQueue queue_;  // last: its thread stops first
};

}  // namespace grix::app
