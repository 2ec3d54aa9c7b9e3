/*
 * Checks how the home folder is chosen: a USERPROFILE that is set wins even when empty, HOME
 * counts only when USERPROFILE is unset, and with both unset there is no result. Each case sets
 * both variables through scope guards, so the environment is back as it was before the next case
 * starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/user_dirs.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which differs from set to an empty string.
  std::optional<std::string> old_;
};

TEST(HomeFolder, PrefersUserProfileEvenEmptyThenHome) {
  struct Case {
    const char* profile;
    const char* home;
    std::optional<fs::path> expected;
  };
  for (const Case& c : {Case{"/users/ann", "/home/bob", fs::path("/users/ann")},
                        Case{nullptr, "/home/bob", fs::path("/home/bob")},
                        Case{"", "/home/bob", fs::path("")},
                        Case{nullptr, nullptr, std::nullopt}}) {
    ScopedEnv profile("USERPROFILE", c.profile);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(home_folder_from_environment(), c.expected)
        << (c.profile ? c.profile : "(unset)") << " / " << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace grix::platform
