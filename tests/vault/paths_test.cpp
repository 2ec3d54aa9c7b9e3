#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "vault/paths.h"

namespace grix::vault {
namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VaultDir, PrefersUserProfileThenHome) {
  {
    ScopedEnv profile("USERPROFILE", "/users/ann");
    ScopedEnv home("HOME", "/home/bob");
    EXPECT_EQ(vault_dir(), fs::path("/users/ann/Documents/Grix"));
  }
  {
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv home("HOME", "/home/bob");
    EXPECT_EQ(vault_dir(), fs::path("/home/bob/Documents/Grix"));
    EXPECT_FALSE(fs::exists(vault_dir()));
  }
  {
    ScopedEnv profile("USERPROFILE", "");
    EXPECT_EQ(vault_dir(), fs::path("Documents/Grix"));
  }
}

TEST(VaultDirDeathTest, StopsWithoutAnyHome) {
  ScopedEnv profile("USERPROFILE", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_DEATH(vault_dir(), "could not determine home directory");
}

TEST(SafeId, AcceptsOnlyPlainLowercaseUuids) {
  EXPECT_TRUE(is_safe_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
  for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950E", "../../etc/passwd",
                          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                          "0f8fad5bxd9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-7086772895/e",
                          "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
    EXPECT_FALSE(is_safe_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace grix::vault
