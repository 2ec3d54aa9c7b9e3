/*
 * Builds the user's data and config folders from environment variables: defaults under HOME come
 * first, then each XDG variable replaces its own folder.
 */
#include <cstdlib>

#include "platform/user_dirs.h"

namespace grix::platform {
namespace {

std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Relative and empty values count as unset; an empty one fails here because its first character
  // is the terminating NUL.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

UserDirs user_dirs_from_environment() {
  const std::filesystem::path home = absolute_env("HOME");
  UserDirs dirs = home.empty() ? UserDirs{} : user_dirs_under_home(home);
  if (auto data = absolute_env("XDG_DATA_HOME"); !data.empty()) dirs.data_home = data;
  if (auto config = absolute_env("XDG_CONFIG_HOME"); !config.empty()) dirs.config_home = config;
  return dirs;
}

std::optional<std::filesystem::path> home_folder_from_environment() {
  // Being set is enough: an empty variable gives an empty path, not nullopt.
  if (const char* profile = std::getenv("USERPROFILE")) return std::filesystem::path(profile);
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  return std::nullopt;
}

UserDirs user_dirs_under_home(const std::filesystem::path& home) {
  return UserDirs{home / ".local" / "share", home / ".config"};
}

}  // namespace grix::platform
