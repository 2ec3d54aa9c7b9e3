/*
 * Tables of raw ZIP entry names and what the name functions make of them. Names are first decoded
 * to UTF-8, from CP437 or by replacing invalid bytes, and safe_relative_path then turns a name
 * into a path inside the target folder or refuses it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/entry_name.h"

namespace grix::archive {
namespace {

struct NameCase {
  // A std::string and not a C string, so that a name can hold a NUL byte; the s suffix below keeps
  // all three bytes of that case.
  std::string name;
  std::optional<std::string> path;  // nullopt: the entry is skipped
};

TEST(SafeRelativePath, AcceptsNamesInsideTheFolderAndRefusesTheRest) {
  using namespace std::string_literals;
  // Names are resolved part by part, with both slashes as separators. In a/b/../../c the two steps
  // up cancel a and b, leaving c; in a/../../x the second step would leave the folder, so the name
  // is refused. A name that resolves to nothing, such as a/.., is refused as well.
  const NameCase cases[] = {
      {"grix.db", "grix.db"},
      {"blobs/revisions/n/b.bin", "blobs/revisions/n/b.bin"},
      {"a/../b.txt", "b.txt"},
      {"a/./b//c", "a/b/c"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"dir/", "dir"},
      {"dir\\", "dir"},
      {"a/b/../../c", "c"},
      {"notes/x:y", "notes/x:y"},  // a colon past the drive position is an ordinary character
      {"x:y", std::nullopt},       // drive-relative
      {"..foo", "..foo"},
      {"../outside.txt", std::nullopt},
      {"a/../../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"/x.txt", std::nullopt},
      {"/", std::nullopt},
      {"\\x.txt", std::nullopt},
      {"\\\\srv\\share\\x", std::nullopt},
      {"//srv/share/x", std::nullopt},
      {"C:/x.txt", std::nullopt},
      {"C:x.txt", std::nullopt},
      {"c:\\x.txt", std::nullopt},
      {"a\0b"s, std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"a/..", std::nullopt},
      {"a/../", std::nullopt},
      {"..", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(safe_relative_path(c.name), c.path) << "name: " << c.name;
  }
}

// The mark has to be read from the raw name, because safe_relative_path drops the trailing
// separator: dir/ becomes dir.
TEST(DirectoryName, IsMarkedByATrailingSeparator) {
  EXPECT_TRUE(is_directory_name("a/"));
  EXPECT_TRUE(is_directory_name("a\\"));
  EXPECT_FALSE(is_directory_name("a"));
  EXPECT_FALSE(is_directory_name(""));
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
  // Literals are split after a hex escape because the escape would otherwise take in a following
  // hex digit such as b.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                // truncated sequence
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},                     // one replacement for the prefix
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(lossy_utf8(raw), expected);
    // A name is valid exactly when decoding leaves it unchanged, which holds for each row here.
    EXPECT_EQ(is_valid_utf8(raw), raw == expected);
  }
}

TEST(Cp437, DecodesTheUpperHalf) {
  EXPECT_EQ(cp437_to_utf8("abc"), "abc");
  EXPECT_EQ(cp437_to_utf8("\x81" "ber"), "\xC3\xBC" "ber");      // ü
  EXPECT_EQ(cp437_to_utf8("\xE1"), "\xC3\x9F");                 // ß
  EXPECT_EQ(cp437_to_utf8("\xB0\xFF"), "\xE2\x96\x91\xC2\xA0");  // ░ and no-break space
}

}  // namespace
}  // namespace grix::archive
