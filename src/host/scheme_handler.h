// The page's origin grix://localhost/: the embedded page files and the bridge's routes
// (ipc/http_bridge.h), served through WebKit's custom-scheme handler. Runs on the main thread:
// page files are answered at once, commands go to the command thread and their answers come back
// through the main loop, host operations run on the main thread (dialogs answer when they close).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "app/backend.h"
#include "host/main_loop.h"
#include "ipc/http_bridge.h"

namespace grix::host {

// The host operations of ipc/host_ops.h, performed on the main thread. `finish` may be called later
// (a dialog), exactly once.
class HostOperations {
 public:
  using Finish = std::function<void(ipc::HttpResponse)>;
  virtual ~HostOperations() = default;
  virtual void perform(const std::string& op, std::string body, Finish finish) = 0;
};

class SchemeHandler {
 public:
  // All four outlive the handler.
  SchemeHandler(const app::AppContext& context, app::Backend& backend, MainLoopBridge& loop, HostOperations& host);
  SchemeHandler(const SchemeHandler&) = delete;
  SchemeHandler& operator=(const SchemeHandler&) = delete;

  // Registers the page's scheme on `web_context`: its handler, and the scheme as secure (a secure
  // context for the page) and CORS-enabled (so that fetch may POST to it). Before any web view.
  void register_on(WebKitWebContext* web_context);

  // From now on every request is refused with 503, so that nothing new reaches the backend while it
  // is shut down.
  void stop() { stopped_ = true; }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void handle(WebKitURISchemeRequest* request);
  void submit_command(WebKitURISchemeRequest* request, std::string name);

  const app::AppContext& context_;
  app::Backend& backend_;
  MainLoopBridge& loop_;
  HostOperations& host_;
  bool stopped_ = false;
};

// Answers `request` with `response` and the headers every response carries. For HEAD the body is
// left out.
void finish_request(WebKitURISchemeRequest* request, ipc::HttpResponse response);

}  // namespace grix::host
