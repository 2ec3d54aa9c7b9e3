// The tray icon "main-tray" (StatusNotifierItem through libayatana-appindicator3): the tooltip
// "Grix" and the menu Show, Lock, Quit. Where no tray host runs, the icon simply stays invisible
// (the library falls back to the X11 system tray, and without that too nothing is shown); the
// application works on without it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::host {

class TrayIcon {
 public:
  // Receives the id of the chosen menu item ("show", "lock" or "quit") on the main thread.
  using MenuHandler = std::function<void(std::string_view item_id)>;

  // Main thread. Writes the icon (`rgba`: size x size pixels, RGBA) as PNG into `icon_dir` (created
  // 0700 when missing) for the tray host to read, builds the menu and the indicator. Error: the text
  // of the step that failed.
  static Result<std::unique_ptr<TrayIcon>> create(const std::filesystem::path& icon_dir, ByteView rgba, int size,
                                                  MenuHandler handler);
  ~TrayIcon();  // removes the icon from the tray
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  struct Impl;
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace grix::host
