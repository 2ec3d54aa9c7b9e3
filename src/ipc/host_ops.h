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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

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

// ---- the dialogs' options and answers ------------------------------------------------------------

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

struct DialogOptions {
  std::optional<std::string> default_path;  // a folder, a file name, or a folder and file name
  std::vector<DialogFilter> filters;
  bool multiple = false;   // open: several files, answered as a list
  bool directory = false;  // open: choose folders instead of files
  std::optional<std::string> title;
};

// Reads the request body of open_dialog or save_dialog: a JSON object with the optional keys
// "defaultPath" (text), "filters" (list of {"name": text, "extensions": list of texts}),
// "multiple" and "directory" (booleans) and "title" (text); unknown keys are ignored, null counts as
// absent, and an empty body means no options. Error: "invalid dialog options: <what is wrong>".
Result<DialogOptions> parse_dialog_options(std::string_view body);

// The file-name glob of a filter extension, matching "*.<extension>" in any letter case ("md" ->
// "*.[mM][dD]"; a leading dot is dropped); "*" and "" match every file. Glob characters inside an
// extension are taken literally.
std::string extension_glob(std::string_view extension);

// The answer of a dialog as JSON text: null when the user cancelled (`paths` empty), a list of path
// texts when several files were asked for, else the one path text. Paths that are not UTF-8 cannot
// travel to the page without being changed, so they fail with "the chosen path is not valid UTF-8:
// <path with U+FFFD>" instead of naming a different file.
Result<std::string> dialog_answer_json(const std::vector<std::string>& paths, bool multiple);

}  // namespace grix::ipc
