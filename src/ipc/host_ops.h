// The host operations the page may ask for besides commands: `POST /__ipc/host/<op>`. Nothing else
// is exposed; an unknown op answers "Command {op} not found".
//
// | op                     | request body (JSON)                                   | answer               |
// |------------------------|-------------------------------------------------------|----------------------|
// | open_dialog            | {"defaultPath"?, "filters"?: [{name, extensions}], "multiple"?, "directory"?} | path text, list of paths, or null (cancelled) |
// | save_dialog            | {"defaultPath"?, "filters"?}                          | path text or null    |
// | window_minimize        | -                                                     | null                 |
// | window_toggle_maximize | -                                                     | null                 |
// | window_is_maximized    | -                                                     | boolean              |
// | window_close           | -                                                     | null (a close request, handled like the title bar's Close) |
// | window_start_dragging  | -                                                     | null                 |
#pragma once

#include <array>
#include <string_view>

namespace grix::ipc {

inline constexpr std::string_view kHostOpenDialog = "open_dialog";
inline constexpr std::string_view kHostSaveDialog = "save_dialog";
inline constexpr std::string_view kHostWindowMinimize = "window_minimize";
inline constexpr std::string_view kHostWindowToggleMaximize = "window_toggle_maximize";
inline constexpr std::string_view kHostWindowIsMaximized = "window_is_maximized";
inline constexpr std::string_view kHostWindowClose = "window_close";
inline constexpr std::string_view kHostWindowStartDragging = "window_start_dragging";

inline constexpr std::array<std::string_view, 7> kHostOps = {
    kHostOpenDialog,       kHostSaveDialog,  kHostWindowMinimize,     kHostWindowToggleMaximize,
    kHostWindowIsMaximized, kHostWindowClose, kHostWindowStartDragging};

// URL path prefixes of the bridge.
inline constexpr std::string_view kCommandPathPrefix = "/__ipc/cmd/";
inline constexpr std::string_view kHostPathPrefix = "/__ipc/host/";

}  // namespace grix::ipc
