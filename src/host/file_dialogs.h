// The native open and save dialogs (GtkFileChooserNative: the desktop portal's dialog where one
// runs, GTK's own otherwise). Asynchronous: the call returns at once and the answer arrives through
// the callback on the main loop; no nested loop runs meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "ipc/host_ops.h"

namespace grix::host {

enum class DialogKind { Open, Save };

// Receives the chosen paths (empty: cancelled), in the file system's encoding.
using DialogDone = std::function<void(std::vector<std::string> paths)>;

// Main thread. Shows the dialog modal to `parent` (may be nullptr) with `options`:
// - Open: files (or folders with `directory`), several with `multiple`; `defaultPath` names the
//   folder to start in (or a file whose folder is used);
// - Save: `defaultPath` proposes the file name, and its folder when it has one; the dialog asks
//   before it overwrites an existing file.
// Filters become the dialog's file types (extensions matched without regard to letter case), the
// first one selected.
void show_file_dialog(GtkWindow* parent, DialogKind kind, const ipc::DialogOptions& options, DialogDone done);

}  // namespace grix::host
