/*
 * Opens a native file chooser and passes the chosen paths to a callback. show_file_dialog sets the
 * chooser up, stores it with the callback in a heap-allocated PendingDialog and returns while the
 * dialog is still open. The response signal brings that allocation to on_response, which frees it,
 * reads the paths before the dialog is destroyed and runs the callback last.
 */
#include "host/file_dialogs.h"

#include <filesystem>
#include <memory>

namespace grix::host {
namespace {

namespace fs = std::filesystem;

// Lives from show_file_dialog to the response; it carries the reference to the chooser that
// on_response gives up.
struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  DialogDone done;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it != nullptr; it = it->next) {
    char* path = g_file_get_path(G_FILE(it->data));
    if (path != nullptr) paths.emplace_back(path);  // files without a local path cannot be used
    g_free(path);
  }
  // The caller owns both the list and the file objects in it, so both are released here.
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// Any response other than accept leaves the list empty, so the callback runs for a cancelled
// dialog too.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  gtk_native_dialog_destroy(dialog);
  DialogDone done = std::move(pending->done);
  g_object_unref(pending->chooser);
  done(std::move(paths));
}

// For "/home/u/new.txt", not yet existing, the dialog starts in /home/u and a Save proposes
// "new.txt". An existing directory is opened itself and proposes no name. A relative "new.txt"
// sets no folder but still proposes its name. The error code keeps an unreadable path from
// throwing.
void apply_default_path(GtkFileChooser* chooser, DialogKind kind, const std::string& default_path) {
  const fs::path path(default_path);
  std::error_code ec;
  if (path.is_absolute() && fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && path.is_absolute() && fs::is_directory(path.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (kind == DialogKind::Save && path.has_filename()) {
    // The proposed name is shown as text, so it must be UTF-8.
    gchar* name = g_filename_to_utf8(path.filename().c_str(), -1, nullptr, nullptr, nullptr);
    if (name != nullptr) gtk_file_chooser_set_current_name(chooser, name);
    g_free(name);
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<ipc::DialogFilter>& filters) {
  for (std::size_t i = 0; i < filters.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filters[i].name.c_str());
    for (const std::string& extension : filters[i].extensions) {
      gtk_file_filter_add_pattern(filter, ipc::extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    if (i == 0) gtk_file_chooser_set_filter(chooser, filter);
  }
}

}  // namespace

void show_file_dialog(GtkWindow* parent, DialogKind kind, const ipc::DialogOptions& options, DialogDone done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* accept = "_Save";
  if (kind == DialogKind::Open) {
    action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    accept = "_Open";
  }
  const std::string title = options.title.value_or(kind == DialogKind::Open ? "Open" : "Save");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancel");
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Keeps the choice to local files, since chosen_paths drops whatever has no path.
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  if (kind == DialogKind::Open) gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
  if (kind == DialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  if (options.default_path) apply_default_path(file_chooser, kind, *options.default_path);
  add_filters(file_chooser, options.filters);

  // Freed by on_response, so it must be connected before the dialog is shown.
  auto* pending = new PendingDialog{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace grix::host
