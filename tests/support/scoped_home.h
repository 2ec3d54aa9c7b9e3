#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace grix::testing {

// Points HOME at `home` (and unsets USERPROFILE) for one scope, so the default vault folder is
// `home`/Documents/Grix.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home) {
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    if (const char* old = std::getenv("USERPROFILE")) old_profile_ = old;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  ~ScopedHome() {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1); else ::unsetenv("HOME");
    if (old_profile_) ::setenv("USERPROFILE", old_profile_->c_str(), 1);
  }

 private:
  std::optional<std::string> old_home_, old_profile_;
};

}  // namespace grix::testing
