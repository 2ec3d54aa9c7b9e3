// The window placement file: what is kept, what a damaged file gives, and that writes are whole.
#include "app/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::app {
namespace {

TEST(WindowStateTest, RoundTripsThroughTheFileInTheConfigFolder) {
  testing::TempDir temp;
  const platform::UserDirs dirs{temp.path() / "data", temp.path() / "config"};
  const auto file = window_state_path(dirs);
  EXPECT_EQ(file, temp.path() / "config" / "com.grix.app" / ".window-state.json");
  EXPECT_FALSE(load_window_state(file));  // no file yet

  // The negative x is meant to survive: a window may start left of the screen origin, so a
  // position below zero is valid.
  WindowPlacement placement{1400, 900, -20, 35, true};
  ASSERT_TRUE(store_window_state(file, placement).ok());
  EXPECT_EQ(load_window_state(file), placement);
  struct stat st {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. Storing created the folder, and
  // only its owner may enter or list it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Replaced as a whole; no temporary file is left beside it.
  placement = WindowPlacement{1200, 800, std::nullopt, std::nullopt, false};
  ASSERT_TRUE(store_window_state(file, placement).ok());
  EXPECT_EQ(load_window_state(file), placement);
  // Exactly one entry must remain after two stores: the state file itself.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WindowStateTest, KeepsTheFileFormatOtherHostsUse) {
  // The text is compared byte for byte, so key order, the two-space indent and the final newline
  // are all part of the format.
  EXPECT_EQ(serialize_window_state({1300, 850, 10, 20, false}),
            "{\n  \"main\": {\n    \"width\": 1300,\n    \"height\": 850,\n    \"x\": 10,\n    \"y\": 20,\n"
            "    \"maximized\": false\n  }\n}\n");
}

TEST(WindowStateTest, DamagedOrHostileContentNeverGivesAPlacementBelowTheMinimum) {
  struct Case {
    const char* text;
    std::optional<WindowPlacement> expected;
  };
  // Width and height decide whether there is a placement at all: missing, non-numeric, zero or far
  // too large values give none. A small size is raised instead, 300 x 200 becoming 1200 x 800.
  // Later fields fail more softly: a y of 9000000 drops x as well but keeps the size, and a
  // maximized value that is not a boolean reads as false.
  const Case cases[] = {
      {"", std::nullopt},
      {"{", std::nullopt},
      {"[]", std::nullopt},
      {R"({"other": {"width": 1300, "height": 900}})", std::nullopt},
      {R"({"main": {"width": "1300", "height": 900}})", std::nullopt},
      {R"({"main": {"width": 1300}})", std::nullopt},
      {R"({"main": {"width": 1e9, "height": 900}})", std::nullopt},
      {R"({"main": {"width": 99999, "height": 900}})", std::nullopt},
      {R"({"main": {"width": 0, "height": 900}})", std::nullopt},
      // Too small: raised to the minimum size.
      {R"({"main": {"width": 300, "height": 200}})", WindowPlacement{1200, 800, std::nullopt, std::nullopt, false}},
      // A position needs both coordinates within range; otherwise the window manager places it.
      {R"({"main": {"width": 1300, "height": 900, "x": 5}})", WindowPlacement{1300, 900, std::nullopt, std::nullopt, false}},
      {R"({"main": {"width": 1300, "height": 900, "x": 5, "y": 9000000}})",
       WindowPlacement{1300, 900, std::nullopt, std::nullopt, false}},
      {R"({"main": {"width": 1300, "height": 900, "x": -5, "y": 7, "maximized": "yes"}})",
       WindowPlacement{1300, 900, -5, 7, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_state(c.text), c.expected) << c.text;
}

TEST(WindowStateTest, WithoutAConfigFolderNothingIsReadOrWritten) {
  // Empty user folders give an empty path. Loading from it yields no placement and storing to it
  // returns an error, so a caller needs no check of its own beforehand.
  const auto file = window_state_path(platform::UserDirs{});
  EXPECT_TRUE(file.empty());
  EXPECT_FALSE(load_window_state(file));
  EXPECT_FALSE(store_window_state(file, WindowPlacement{}).ok());
}

}  // namespace
}  // namespace grix::app
