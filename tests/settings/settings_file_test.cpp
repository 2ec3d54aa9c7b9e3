/*
 * Exercises reading and writing the settings record in a vault folder on a real file system. A
 * read takes settings.dat first; without it, settings.json is parsed, written back in protected
 * form and removed; with neither, defaults are returned. The failure tests then compare the
 * folder's contents, because a read that fails must leave both files as they were.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::settings {
namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  // The order of these members matters: vault and protection are built from temp.path(), so temp
  // must be initialised first.
  testing::TempDir temp;
  fs::path vault = temp.path() / "vault";
  platform::DataProtection protection{temp.path() / "share"};

  void SetUp() override { fs::create_directories(vault); }

  void put(std::string_view name, std::string_view content) {
    // A fatal assertion in a helper ends only the helper, so the calling test would still run on
    // after a failed write.
    ASSERT_TRUE(write_file_atomic(vault / name, as_bytes(content)).ok());
  }
  std::string content_of(std::string_view name) {
    auto bytes = read_file(vault / name);
    return bytes.ok() ? std::string(as_text(*bytes)) : "<missing>";
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsFileTest, NoFileReadsAsDefaultsAndWritesNothing) {
  auto settings = read_settings_file(vault, protection);
  ASSERT_TRUE(settings.ok()) << settings.message();
  EXPECT_EQ(*settings, AppSettings{});
  EXPECT_EQ(settings->auto_lock_minutes, 10u);
  EXPECT_TRUE(files().empty());
}

TEST_F(SettingsFileTest, WrittenRecordReadsBackAndReplacesTheOldOne) {
  AppSettings s;
  // These three values differ from the defaults (null, "desc" and true), so a read that fell back
  // to defaults could not pass.
  s.last_backup_at = -1;
  s.note_sort_dir = "";
  s.tray_enabled = false;
  ASSERT_TRUE(write_settings_file(vault, s, protection).ok());
  EXPECT_EQ(content_of("settings.dat").find("tray_enabled"), std::string::npos);  // protected, not plain
  EXPECT_EQ(*read_settings_file(vault, protection), s);

  s.auto_lock_minutes = 0;
  ASSERT_TRUE(write_settings_file(vault, s, protection).ok());
  EXPECT_EQ(*read_settings_file(vault, protection), s);
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.dat"}));  // no temporary file left behind
}

TEST_F(SettingsFileTest, LegacyJsonIsMigratedOnce) {
  // The old key global_hotkey_enabled must arrive as quick_capture_enabled, and the unknown key
  // must be ignored rather than fail the migration.
  put("settings.json", R"({"global_hotkey_enabled":false,"auto_lock_minutes":3,"unknown":1})");
  auto first = read_settings_file(vault, protection);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_FALSE(first->quick_capture_enabled);
  EXPECT_EQ(first->auto_lock_minutes, 3u);
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.dat"}));
  // The JSON file is gone by now, so this read can only come from settings.dat.
  auto second = read_settings_file(vault, protection);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

TEST_F(SettingsFileTest, ProtectedFileWinsOverLegacyJson) {
  AppSettings s;
  s.auto_lock_minutes = 42;
  ASSERT_TRUE(write_settings_file(vault, s, protection).ok());
  put("settings.json", R"({"auto_lock_minutes":1})");
  EXPECT_EQ(read_settings_file(vault, protection)->auto_lock_minutes, 42u);
  EXPECT_EQ(content_of("settings.json"), R"({"auto_lock_minutes":1})");  // ignored and left alone
}

TEST_F(SettingsFileTest, BadLegacyJsonFailsAndStaysForTheNextTry) {
  put("settings.json", R"({"auto_lock_minutes":null})");
  // The key with its quotes fills columns 2 to 20 and the colon 21, so column 25 is the last
  // letter of null.
  EXPECT_EQ(read_settings_file(vault, protection).message(), "invalid type: null, expected u32 at line 1 column 25");
  // The byte e9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is rejected
  // as UTF-8 and gives no JSON position.
  put("settings.json", "{\"note_sort_by\":\"caf\xe9\"}");
  EXPECT_EQ(read_settings_file(vault, protection).message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsFileTest, FailedMigrationWriteLeavesTheLegacyFile) {
  put("settings.json", R"({"auto_lock_minutes":7})");
  platform::DataProtection unusable("");  // no per-user folder: protecting fails
  auto result = read_settings_file(vault, unusable);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "cannot find the per-user data folder: neither XDG_DATA_HOME nor HOME is set");
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.json"}));
}

TEST_F(SettingsFileTest, UnreadableProtectedFileFailsWithoutFallingBack) {
  ASSERT_TRUE(write_settings_file(vault, AppSettings{}, protection).ok());
  const std::string before = content_of("settings.dat");
  put("settings.json", R"({"auto_lock_minutes":1})");
  platform::DataProtection other_user(temp.path() / "other");
  ASSERT_TRUE(other_user.protect(as_bytes("x")).ok());
  // The JSON beside it is readable, yet using it would silently swap the user's settings for old
  // ones, so the read has to fail.
  auto result = read_settings_file(vault, other_user);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("another key"), std::string::npos);
  EXPECT_EQ(content_of("settings.dat"), before);
  EXPECT_EQ(content_of("settings.json"), R"({"auto_lock_minutes":1})");

  // Protected but not valid JSON: the reader's text.
  auto sealed = protection.protect(as_bytes("{\"tray_enabled\":"));
  // The sealed text has 16 characters, so column 17 in the message is the place just past its end.
  ASSERT_TRUE(write_file_atomic(vault / "settings.dat", *sealed).ok());
  EXPECT_EQ(read_settings_file(vault, protection).message(), "EOF while parsing a value at line 1 column 17");
}

TEST_F(SettingsFileTest, AFolderNamedSettingsDatCountsAsTheFile) {
  // If only regular files counted as present, the empty JSON object would be migrated and the read
  // would succeed with defaults.
  fs::create_directory(vault / "settings.dat");
  put("settings.json", R"({})");
  EXPECT_EQ(read_settings_file(vault, protection).message(), "Is a directory (os error 21)");
}

TEST_F(SettingsFileTest, WriteIntoAMissingFolderFails) {
  EXPECT_EQ(write_settings_file(temp.path() / "gone", AppSettings{}, protection).message(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace grix::settings
