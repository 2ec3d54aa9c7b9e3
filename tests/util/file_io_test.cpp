/*
 * Checks file reading into a reused buffer, and that writes which fail halfway leave nothing
 * behind. The failing writes pass their own content writer, which stores half the data and then
 * returns an error.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix {
namespace {

TEST(ReadFileInto, ReusesOneBufferForFilesOfAnySize) {
  testing::TempDir temp;
  const auto large = temp.path() / "large";
  const auto small = temp.path() / "small";
  const auto empty = temp.path() / "empty";
  ASSERT_TRUE(write_new_file(large, Bytes(100000, 7)).ok());
  ASSERT_TRUE(write_new_file(small, to_bytes("abc")).ok());
  ASSERT_TRUE(write_new_file(empty, {}).ok());

  Bytes buffer;
  auto content = read_file_into(large, buffer);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(Bytes(content->begin(), content->end()), Bytes(100000, 7));
  // The large file comes first so that the buffer already has room for the small one; an equal
  // address afterwards shows the memory was kept.
  const auto* memory = buffer.data();
  content = read_file_into(small, buffer);
  EXPECT_EQ(Bytes(content->begin(), content->end()), to_bytes("abc"));
  EXPECT_EQ(buffer.data(), memory);  // no new allocation for a smaller file
  EXPECT_TRUE(read_file_into(empty, buffer)->empty());
  EXPECT_EQ(read_file_into(temp.path() / "missing", buffer).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(*read_file(small), to_bytes("abc"));
}

TEST(AtomicWrite, AFailureMidWriteLeavesTheOldContentAndNoTemporaryFile) {
  testing::TempDir temp;
  const auto path = temp.path() / "file";
  ASSERT_TRUE(write_file_atomic(path, Bytes(1000, 1)).ok());
  // Really writes the first 500 of 1000 bytes, so there is partial content to clean up.
  auto fail_half_way = [](int fd, ByteView data) -> Status {
    (void)write_all_to_fd(fd, data.first(data.size() / 2));
    return make_error("No space left on device (os error 28)");
  };
  EXPECT_EQ(write_file_atomic(path, Bytes(1000, 2), fail_half_way).message(), "No space left on device (os error 28)");
  EXPECT_EQ(*read_file(path), Bytes(1000, 1));
  // One directory entry means only the target file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), std::filesystem::directory_iterator()), 1);

  // With no earlier file to keep, a failed write must leave no file at all.
  EXPECT_FALSE(write_new_file(temp.path() / "new", Bytes(10, 3), fail_half_way).ok());
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "new"));
}

}  // namespace
}  // namespace grix
