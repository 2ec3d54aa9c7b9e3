// The web context and the web view that show the page, with the rules the page lives under:
// nothing kept on disk (an ephemeral context), the web process sandboxed, navigation only within
// the page's origin, no new windows, links to the web and e-mail handed to the desktop's opener,
// every permission refused except reading the clipboard (quick capture), no pinch zoom, and the
// developer tools only in debug builds.
#pragma once

#include <webkit2/webkit2.h>

#include "app/app_context.h"

namespace grix::host {

struct WebViewOptions {
  // Lets a WebDriver session (WebKitWebDriver) drive the window: the context allows automation and
  // the view is created as automation-controlled. Only on request (--automation).
  bool automation = false;
  bool developer_extras = false;
};

// The page's web context with the web process sandbox switched on. Call before any web view exists.
// The caller owns the reference.
WebKitWebContext* create_web_context(const WebViewOptions& options);

// The page's web view on `web_context` (floating reference, for packing into a window), with its
// settings and policy handlers connected. Under automation, a session that starts is given this
// view. Loading the page is the caller's step.
WebKitWebView* create_web_view(WebKitWebContext* web_context, const app::AppContext& context, const WebViewOptions& options);

}  // namespace grix::host
