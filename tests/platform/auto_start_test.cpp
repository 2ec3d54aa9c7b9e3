/*
 * Checks the desktop entry that starts the application at login: first the text of the entry, then
 * the file that is written, read back and removed below a configuration folder. set_enabled puts
 * the text for the running executable at entry_path or removes it, and is_enabled judges the
 * file's content. The tests use temporary folders, so the user's own autostart entries are not
 * touched.
 */
#include "platform/auto_start.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;

// Two layers of escaping apply. The quoted argument puts a backslash before a quote, dollar sign,
// backtick or backslash, and the string value then doubles that backslash: $ becomes \$ and then
// \\$. A percent sign is doubled because it starts a field code, line breaks and tabs turn into \n
// and \t, and a byte that is not valid UTF-8 becomes the replacement character U+FFFD.
TEST(AutoStartEntry, ExecQuotesThePathByTheDesktopEntryRules) {
  struct Case {
    std::string path;
    std::string exec_value;  // as written in the file
  };
  const std::vector<Case> cases = {
      {"/usr/bin/grix", R"("/usr/bin/grix")"},
      {"/opt/Grix Vault/grix", R"("/opt/Grix Vault/grix")"},
      {"/a\"b", R"("/a\\"b")"},        // \" inside quotes, then the backslash escaped for the string value
      {"/a$b`c", R"("/a\\$b\\`c")"},
      {"/a\\b", R"("/a\\\\b")"},       // a literal backslash takes four
      {"/100%/grix", R"("/100%%/grix")"},
      {"/a\nb\tc", R"("/a\nb\tc")"},
      {"/caf\xc3\xa9/grix", "\"/caf\xc3\xa9/grix\""},
      {"/bad\xff/grix", "\"/bad\xef\xbf\xbd/grix\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_exec_argument(c.path), c.exec_value) << c.path;
}

TEST(AutoStartEntry, WholeEntryText) {
  EXPECT_EQ(autostart_entry_text("/opt/Grix Vault/grix"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Grix\n"
            "Comment=Encrypted notes and files\n"
            "Exec=\"/opt/Grix Vault/grix\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutoStart, EnableWritesOneEntryForThisExecutableAndDisableRemovesIt) {
  testing::TempDir temp;
  AutoStart auto_start(temp.path() / "config");
  EXPECT_EQ(auto_start.entry_path(), temp.path() / "config" / "autostart" / "GrixVault.desktop");
  EXPECT_FALSE(auto_start.is_enabled());
  EXPECT_TRUE(auto_start.set_enabled(false).ok());  // nothing to remove: success

  ASSERT_TRUE(auto_start.set_enabled(true).ok());
  // Enabling again must succeed and leave the same single entry.
  ASSERT_TRUE(auto_start.set_enabled(true).ok());
  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok());
  auto text = read_file(auto_start.entry_path());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(as_text(*text), autostart_entry_text(*exe));
  EXPECT_EQ(std::distance(fs::directory_iterator(auto_start.entry_path().parent_path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(auto_start.is_enabled());

  ASSERT_TRUE(auto_start.set_enabled(false).ok());
  EXPECT_FALSE(fs::exists(auto_start.entry_path()));
  EXPECT_FALSE(auto_start.is_enabled());
}

// An Exec for another program still counts as enabled. Hidden=true or the GNOME key set to false
// turns the entry off, but keys count just in the [Desktop Entry] group: under [Other] they are
// ignored, and without the group header the entry does not count as enabled.
TEST(AutoStart, IsEnabledReadsTheEntryNotItsPath) {
  testing::TempDir temp;
  AutoStart auto_start(temp.path());
  fs::create_directories(auto_start.entry_path().parent_path());
  auto write = [&](std::string_view text) { ASSERT_TRUE(write_file_atomic(auto_start.entry_path(), as_bytes(text)).ok()); };
  write("[Desktop Entry]\nExec=/somewhere/else\n");
  EXPECT_TRUE(auto_start.is_enabled());
  write("[Desktop Entry]\nExec=grix\nHidden=true\n");
  EXPECT_FALSE(auto_start.is_enabled());
  write("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(auto_start.is_enabled());
  write("[Desktop Entry]\n[Other]\nHidden=true\n");
  EXPECT_TRUE(auto_start.is_enabled());
  write("Exec=grix\n");
  EXPECT_FALSE(auto_start.is_enabled());
  fs::remove(auto_start.entry_path());
  fs::create_directory(auto_start.entry_path());  // not a file
  EXPECT_FALSE(auto_start.is_enabled());
  EXPECT_FALSE(AutoStart("").is_enabled());
}

TEST(AutoStart, UnwritableFolderFailsWithTheOsErrorBothWays) {
  testing::TempDir temp;
  // The configuration folder is a file: nothing can be created below it.
  ASSERT_TRUE(write_file_atomic(temp.path() / "config", as_bytes("x")).ok());
  AutoStart auto_start(temp.path() / "config");
  Status enabled = auto_start.set_enabled(true);
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.message(), "Not a directory (os error 20)");
  EXPECT_TRUE(auto_start.set_enabled(false).ok());  // no entry can exist there

  // An entry that exists but cannot be removed is reported, not taken as removed.
  testing::TempDir other;
  AutoStart stuck(other.path());
  fs::create_directories(stuck.entry_path() / "child");  // a non-empty folder in the entry's place
  // Unlinking a folder gives EISDIR on Linux, which must not be confused with the missing entry
  // that counts as success.
  Status disabled = stuck.set_enabled(false);
  ASSERT_FALSE(disabled.ok());
  EXPECT_EQ(disabled.message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace grix::platform
