// The fixed description of the application that the desktop host builds from: identity, the one
// window "main", the page's origin and policy, the window icon and the embedded page files. Built
// once at start-up, then read-only.
#pragma once

#include <cstddef>
#include <string_view>

#include "assets/embedded_assets.h"
#include "util/bytes.h"
#include "util/result.h"

namespace grix::app {

struct MainWindowSpec {
  std::string_view label = "main";
  std::string_view title = "Grix";
  int width = 1200;       // initial inner size, logical pixels
  int height = 800;
  int min_width = 1200;   // and at least that; no maximum
  int min_height = 800;
  bool decorated = false;  // the page draws its own title bar
  bool shadow = false;
  bool resizable = true;
};

struct AppContext {
  std::string_view product_name = "Grix";
  std::string_view version = "2.3.1";
  std::string_view identifier = "com.grix.app";
  MainWindowSpec main_window;
  // The page's origin: the custom scheme of the window's web view; the page lives at its root.
  std::string_view scheme = "grix";
  std::string_view page_url = "grix://localhost/";
  std::string_view page_host = "localhost";
  std::string_view content_security_policy;
  ByteView window_icon_rgba;  // window_icon_size squared pixels, RGBA, not premultiplied
  int window_icon_size = 0;
  const assets::AssetTable* assets = nullptr;
};

enum class NavigationTarget {
  Page,      // the page's own origin: the web view may go there
  External,  // a web page, e-mail address or telephone number: the desktop's opener takes it
  Refused,   // anything else (file:, data:, javascript:, other custom schemes ...)
};

// Where a navigation to `url` belongs: "<page_url>..." (also the origin without the final "/") is
// Page; http:, https:, mailto: and tel: (scheme in any letter case) are External; the rest Refused.
NavigationTarget classify_navigation(const AppContext& context, std::string_view url);

// Builds the context over `assets` and checks what the host relies on: the table holds the page
// document and the window icon has its full size. Error: what is missing. Touches nothing else.
Result<AppContext> build_app_context(const assets::AssetTable& assets);

// The stack size of the thread that builds the context (8 MiB).
inline constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

// Runs build_app_context on a thread of its own with a kContextStackSize stack and waits for it.
// Stops the program with "unable to create thread with 8MiB stack" when that thread cannot be made.
Result<AppContext> build_app_context_on_own_thread(const assets::AssetTable& assets);

}  // namespace grix::app
