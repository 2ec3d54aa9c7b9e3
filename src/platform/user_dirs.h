// The per-user folders of the desktop (XDG Base Directory rules) where the program keeps what is not
// part of the vault: the key that protects the settings file, and the autostart entry.
#pragma once

#include <filesystem>
#include <optional>

namespace grix::platform {

struct UserDirs {
  std::filesystem::path data_home;    // empty when unknown
  std::filesystem::path config_home;  // empty when unknown
};

// $XDG_DATA_HOME and $XDG_CONFIG_HOME when they hold absolute paths (the rules say to ignore
// relative ones), else $HOME/.local/share and $HOME/.config. A folder stays empty when neither gives
// an absolute path; operations that need it then fail with a clear text.
UserDirs user_dirs_from_environment();

// The user's home folder where the vault lives: $USERPROFILE when it is set, even empty (an empty
// one makes the vault folder relative to the working folder), else $HOME; nothing when neither is set.
std::optional<std::filesystem::path> home_folder_from_environment();

// <home>/.local/share and <home>/.config, whatever the XDG variables say.
UserDirs user_dirs_under_home(const std::filesystem::path& home);

}  // namespace grix::platform
