/*
 * Pins down two path rules: where the vault folder sits under a given home, and which strings pass
 * as ids.
 */
#include <gtest/gtest.h>

#include "vault/paths.h"

namespace grix::vault {
namespace {

TEST(VaultDir, IsDocumentsGrixInsideTheHomeFolder) {
  EXPECT_EQ(vault_dir_in("/home/bob"), fs::path("/home/bob/Documents/Grix"));
  EXPECT_FALSE(fs::exists(vault_dir_in("/nonexistent-home")));  // neither tested nor created
  EXPECT_EQ(vault_dir_in(""), fs::path("Documents/Grix"));     // an empty home: relative to the working folder
}

TEST(SafeId, AcceptsOnlyPlainLowercaseUuids) {
  EXPECT_TRUE(is_safe_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
  // The last three keep the 36-character length, so a length check alone would accept them: x
  // replaces a hyphen, a slash replaces a digit, and g is no hex digit.
  for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950E", "../../etc/passwd",
                          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                          "0f8fad5bxd9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-7086772895/e",
                          "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
    EXPECT_FALSE(is_safe_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace grix::vault
