/*
 * Ties the shared state, the dispatcher and the background work to one command queue. Requests and
 * auto-lock ticks run as tasks on it, while the session monitor merely raises flags that the next
 * tick picks up.
 */
#include "app/backend.h"

#include "app/command_context.h"

namespace grix::app {

Backend::Backend(Env env, Desktop& desktop, EventSink& events, Options options)
    : state_(std::move(env)),
      desktop_(desktop),
      auto_lock_(state_, signals_, desktop, events),
      options_(std::move(options)) {}

Backend::~Backend() {
  // The monitor goes first because its callbacks use `signals_`; the queue stops while the members
  // its tasks use still exist.
  monitor_.reset();
  queue_.stop();
}

void Backend::start() {
  if (started_) return;
  started_ = true;
  schedule_tick();
  if (options_.watch_session) {
    monitor_ = platform::start_session_monitor(
        {.session_locked = [this] { signals_.raise_session_locked(); },
         .tray_host_appeared = [this] { signals_.raise_tray_host_appeared(); }},
        options_.buses);
  }
}

// Each tick queues its successor, so ticks never overlap: with a 1 s period and a tick of 200 ms,
// starts lie 1.2 s apart.
void Backend::schedule_tick() {
  queue_.post_after(options_.tick_period, [this] {
    auto_lock_.tick();
    schedule_tick();  // the next tick one period after this one ended
  });
}

void Backend::submit(ipc::CommandRequest request, ReplyCallback done) {
  // std::function needs a copyable callable; the request moves into shared ownership.
  auto shared = std::make_shared<ipc::CommandRequest>(std::move(request));
  queue_.post([this, shared, done = std::move(done)] {
    CommandContext ctx{state_, desktop_};
    ipc::Reply reply = dispatcher_.dispatch(std::move(*shared), ctx);
    done(std::move(reply));
  });
}

}  // namespace grix::app
