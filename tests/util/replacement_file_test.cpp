// Replacing a file through an unnamed file (or, where the file system has none, a hidden named
// one): the destination holds its old content, whole, until the new one is complete, and nothing
// else is ever left in the folder.
#include "util/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <set>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

const char* kind_name(TempFile temp) { return temp == TempFile::kUnnamed ? "unnamed" : "named"; }

// Sizes around the pieces the content is read and written in (64 KiB, the 1 MiB read chunk) and
// several of them, over a missing file and over a larger and a smaller earlier one.
TEST(ReplacementFile, EverySizeReplacesTheFileWholeAndLeavesNothingElse) {
  const std::size_t sizes[] = {0,        1,        64 * kKiB - 1, 64 * kKiB, 64 * kKiB + 1, kMiB - 1,
                               kMiB,     kMiB + 1, 3 * kMiB + 1,  4 * kMiB + 1};
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(kind_name(temp)) + " " + std::to_string(size));
      testing::TempDir dir;
      const fs::path path = dir.path() / "export.md";
      const Bytes first = random_bytes(size, 1);
      ASSERT_TRUE(write_file_atomic(path, first, write_all_to_fd, 0644, temp).ok());
      EXPECT_EQ(*read_file(path), first);
      for (std::size_t earlier : {size + 4097, size / 2}) {
        ASSERT_TRUE(write_file_atomic(path, random_bytes(earlier, 2), write_all_to_fd, 0644, temp).ok());
        const Bytes next = random_bytes(size, 3);
        ASSERT_TRUE(write_file_atomic(path, next, write_all_to_fd, 0644, temp).ok());
        EXPECT_EQ(*read_file(path), next);
      }
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"export.md"});
      struct stat st{};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      const mode_t umask = ::umask(0);
      ::umask(umask);
      EXPECT_EQ(st.st_mode & 0777, 0644u & ~umask);
    }
  }
}

// While the content is written, the folder holds only the earlier file: an unnamed file has no
// name a kill could leave behind. The named fallback shows the hidden file it would leave.
TEST(ReplacementFile, WhileWritingTheFolderHoldsOnlyTheEarlierFile) {
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    SCOPED_TRACE(kind_name(temp));
    testing::TempDir dir;
    const fs::path path = dir.path() / "backup.grix";
    ASSERT_TRUE(write_file_atomic(path, to_bytes("old")).ok());
    std::set<std::string> seen_while_writing;
    Bytes seen_content;
    auto watching = [&](int fd, ByteView data) -> Status {
      GRIX_TRY_STATUS(write_all_to_fd(fd, data));
      seen_while_writing = names_in(dir.path());
      seen_content = *read_file(path);
      return ok_status();
    };
    ASSERT_TRUE(write_file_atomic(path, to_bytes("new"), watching, 0600, temp).ok());
    EXPECT_EQ(seen_content, to_bytes("old"));
    if (temp == TempFile::kUnnamed) {
      EXPECT_EQ(seen_while_writing, std::set<std::string>{"backup.grix"});
    } else {
      EXPECT_EQ(seen_while_writing.size(), 2u);
    }
    EXPECT_EQ(*read_file(path), to_bytes("new"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"backup.grix"});
  }
}

TEST(ReplacementFile, AFailureOrAnAbandonedFileKeepsTheEarlierOneAndLeavesNothing) {
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    SCOPED_TRACE(kind_name(temp));
    testing::TempDir dir;
    const fs::path path = dir.path() / "file";
    ASSERT_TRUE(write_file_atomic(path, Bytes(1000, 1)).ok());
    auto fail_half_way = [](int fd, ByteView data) -> Status {
      (void)write_all_to_fd(fd, data.first(data.size() / 2));
      return make_error("No space left on device (os error 28)");
    };
    EXPECT_EQ(write_file_atomic(path, Bytes(1000, 2), fail_half_way, 0600, temp).message(),
              "No space left on device (os error 28)");
    {
      auto file = ReplacementFile::create(path, 0600, temp);
      ASSERT_TRUE(file.ok()) << file.message();
      EXPECT_EQ(file->is_unnamed(), temp == TempFile::kUnnamed);
      ASSERT_TRUE(write_all_to_fd(file->fd(), Bytes(500, 3)).ok());
      EXPECT_EQ(*read_file(file->content_path()), Bytes(500, 3));  // readable back before it is placed
    }  // dropped without commit()
    EXPECT_EQ(*read_file(path), Bytes(1000, 1));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
  }
}

// The destination is never opened: a link there is replaced and what it points at stays as it was.
TEST(ReplacementFile, ALinkAtTheDestinationIsReplacedNotWrittenThrough) {
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    SCOPED_TRACE(kind_name(temp));
    testing::TempDir dir;
    const fs::path target = dir.path() / "target";
    ASSERT_TRUE(write_file_atomic(target, to_bytes("kept")).ok());
    fs::create_symlink(target, dir.path() / "link");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    for (const char* name : {"link", "dangling"}) {
      ASSERT_TRUE(write_file_atomic(dir.path() / name, to_bytes("new"), write_all_to_fd, 0600, temp).ok());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / name))) << name;
      EXPECT_EQ(*read_file(dir.path() / name), to_bytes("new"));
    }
    EXPECT_EQ(*read_file(target), to_bytes("kept"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  }
}

TEST(ReplacementFile, AFolderOrAMissingFolderFailsWithTheSystemTextBeforeAnythingIsWritten) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  std::size_t writes = 0;
  auto counting = [&](int fd, ByteView data) {
    ++writes;
    return write_all_to_fd(fd, data);
  };
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    EXPECT_EQ(write_file_atomic(dir.path() / "folder", to_bytes("x"), counting, 0600, temp).message(),
              "Is a directory (os error 21)");
    EXPECT_EQ(write_file_atomic(dir.path() / "missing" / "file", to_bytes("x"), counting, 0600, temp).message(),
              "No such file or directory (os error 2)");
  }
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

// A replacement killed between linking its hidden copy and renaming it leaves that copy; the next
// replacement of the same file clears it, and touches nothing else.
TEST(ReplacementFile, ClearsHiddenCopiesThatAnEarlierReplacementLeft) {
  testing::TempDir tmp;
  const fs::path destination = tmp.path() / "note.md";
  ASSERT_TRUE(write_file_atomic(destination, as_bytes(std::string_view("earlier"))).ok());
  const fs::path stale = tmp.path() / ".note.md.tmp-0b7e6c1a-killed";
  const fs::path other = tmp.path() / ".notes.md.tmp-of-another-file";
  const fs::path folder = tmp.path() / ".note.md.tmp-a-folder";
  ASSERT_TRUE(write_file_atomic(stale, as_bytes(std::string_view("complete new content"))).ok());
  ASSERT_TRUE(write_file_atomic(other, as_bytes(std::string_view("kept"))).ok());
  fs::create_directory(folder);
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    auto file = ReplacementFile::create(destination, 0644, temp);
    ASSERT_TRUE(file.ok()) << file.message();
    EXPECT_FALSE(fs::exists(stale));
    file->discard();
    ASSERT_TRUE(write_file_atomic(stale, as_bytes(std::string_view("again"))).ok());
  }
  ASSERT_TRUE(write_file_atomic(destination, as_bytes(std::string_view("new"))).ok());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(as_text(*read_file(destination)), "new");
}

}  // namespace
}  // namespace grix
