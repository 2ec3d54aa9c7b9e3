// Events from the backend into the page: the host calls the page's receiver
// `window.__grixEmit(name, null)` in the web view. May be called from any thread; delivery happens
// on the main loop. An event for a page that is not there (no web view yet, the page still loading,
// the bridge closed) is dropped, as events are never retried.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app/events.h"
#include "host/main_loop.h"

namespace grix::host {

// The script that delivers `event` to the page: calls the receiver only when the page installed it.
std::string event_delivery_script(std::string_view event);

class PageEvents final : public app::EventSink {
 public:
  explicit PageEvents(MainLoopBridge& loop) : loop_(loop) {}
  ~PageEvents() override { attach(nullptr); }
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  // Main thread: the web view that receives events from now on (nullptr: none).
  void attach(WebKitWebView* view);

  void emit(std::string_view event) override;

 private:
  void deliver(const std::string& event);

  MainLoopBridge& loop_;
  WebKitWebView* view_ = nullptr;  // main thread only; a weak pointer cleared when the view goes
};

}  // namespace grix::host
