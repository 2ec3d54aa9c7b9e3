// The placement of the window "main" kept between runs: its size and position while it is neither
// maximized nor minimized, and whether it was maximized. Stored as ".window-state.json" in the
// program's configuration folder; the file is a convenience, so anything unreadable in it is
// ignored and the window opens at its default placement instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user_dirs.h"
#include "util/result.h"

namespace grix::app {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";
inline constexpr std::string_view kMainWindowLabel = "main";

// The default and minimum size of the window "main", in logical pixels.
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 800;
// Sizes beyond this are treated as damage in the file, not as a placement to restore.
inline constexpr int kMaxRestoredExtent = 32768;

struct WindowPlacement {
  int width = kMainWindowWidth;
  int height = kMainWindowHeight;
  std::optional<int> x;  // both present or both absent: absent lets the window manager place it
  std::optional<int> y;
  bool maximized = false;

  bool operator==(const WindowPlacement&) const = default;
};

// <config_home>/com.grix.app/.window-state.json; empty when the configuration folder is unknown.
std::filesystem::path window_state_path(const platform::UserDirs& dirs);

// The JSON text of the file: {"main": {"width", "height", "x", "y", "maximized"}} (x and y only when
// known), keyed by window label like the files of other hosts.
std::string serialize_window_state(const WindowPlacement& placement);

// Reads the placement of the window "main" from the file's text. Sizes are raised to the minimum;
// anything missing, of the wrong type or out of range (a size above kMaxRestoredExtent, a position
// beyond +/- kMaxRestoredExtent, only one coordinate) gives std::nullopt for the whole placement or
// drops the position, never a half-read size.
std::optional<WindowPlacement> parse_window_state(std::string_view text);

// The stored placement, or std::nullopt when the file is missing or unreadable.
std::optional<WindowPlacement> load_window_state(const std::filesystem::path& file);

// Writes the placement atomically (temporary file, sync, rename), creating the folder (0700) when
// it is missing. Error: the OS error text.
Status store_window_state(const std::filesystem::path& file, const WindowPlacement& placement);

}  // namespace grix::app
