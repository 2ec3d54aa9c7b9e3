// Starting the program with the user's desktop session: an XDG autostart entry
// <config_home>/autostart/GrixVault.desktop whose Exec line names the running executable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace grix::platform {

class AutoStart {
 public:
  static constexpr std::string_view kEntryName = "GrixVault.desktop";

  // `config_home` is the user's configuration folder (UserDirs::config_home); empty means unknown.
  explicit AutoStart(std::filesystem::path config_home);

  // Enabled: writes the entry for the running executable, replacing any earlier one atomically
  // (the autostart folder is created when missing). Disabled: removes the entry; an entry that does
  // not exist is success. Both first find the executable's path. Errors: the OS error text.
  Status set_enabled(bool enabled) const;

  // True when the entry exists, can be read, has a [Desktop Entry] group and is not switched off by
  // "Hidden=true" or "X-GNOME-Autostart-enabled=false" there. The executable it names is not
  // compared with this one. Never fails: anything unreadable answers false.
  bool is_enabled() const;

  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path config_home_;
};

// The full text of the autostart entry for `executable` (an absolute path).
std::string autostart_entry_text(const std::filesystem::path& executable);

// `argument` as one argument of an Exec value, written as the Desktop Entry rules require: always
// quoted, with `"`, `` ` ``, `$` and `\` escaped inside the quotes, `%` doubled, and then the string
// escapes of the value (backslash, newline, tab, carriage return). Bytes that are not UTF-8 become
// U+FFFD, since a desktop file is UTF-8 text.
std::string quote_exec_argument(std::string_view argument);

// The absolute path of the running executable. Error: the OS error text.
Result<std::filesystem::path> current_executable_path();

}  // namespace grix::platform
