/*
 * Runs list_tree_files on small trees built in a temporary folder and compares names, disk paths
 * and skipped items. Directory order is up to the file system, so the expected order is not
 * written down but gathered by expected_order from the same tree once its files are in place. The
 * other tests pin down the treatment of symbolic links, of a name that is not UTF-8 and of a root
 * that does not exist.
 */
#include "archive/tree_walk.h"

#include <gtest/gtest.h>

#include "archive/zip_test_support.h"
#include "support/temp_dir.h"

namespace grix::archive {
namespace {

namespace fs = std::filesystem;
using grix::testing::TempDir;
using testing::write_bytes;

// The order the walk must produce: each folder's items as the OS lists them (directory_iterator
// reads the same listing), descending into a folder where it appears.
void expected_order(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  for (const fs::directory_entry& item : fs::directory_iterator(dir)) {
    const std::string name = prefix + "/" + item.path().filename().string();
    // Has to come before the folder check: is_directory follows links, so a link to a parent
    // folder would lead back into the same tree again and again.
    if (item.is_symlink()) continue;
    if (item.is_directory()) expected_order(item.path(), name, out);
    else if (item.is_regular_file()) out.push_back(name);
  }
}

std::vector<std::string> names_of(const TreeListing& listing) {
  std::vector<std::string> names;
  for (const TreeFile& f : listing.files) names.push_back(f.name);
  return names;
}

TEST(TreeWalk, ListsFilesDepthFirstInListingOrder) {
  TempDir tmp;
  const fs::path blobs = tmp.path() / "blobs";
  // The folder called empty must leave no trace, neither among the files nor among the skipped
  // items.
  for (const char* dir : {"revisions/n1", "revisions/n2", "empty", "x/y/z"}) fs::create_directories(blobs / dir);
  for (const char* file : {"a.bin", "b.bin", "c.bin", "revisions/n1/r1.bin", "revisions/n1/r2.bin",
                           "revisions/n2/r3.bin", "x/y/z/deep.bin", "x/top.bin"}) {
    write_bytes(blobs / file, to_bytes(file));
  }
  Result<TreeListing> listing = list_tree_files(blobs, "blobs");
  ASSERT_TRUE(listing.ok()) << listing.message();
  std::vector<std::string> expected;
  expected_order(blobs, "blobs", expected);
  EXPECT_EQ(names_of(*listing), expected);
  EXPECT_EQ(listing->files.size(), 8u);
  // The prefix passed in equals the root folder's own name here, so joining a listed name to the
  // parent folder gives the disk path.
  for (const TreeFile& f : listing->files) EXPECT_EQ(f.path, tmp.path() / f.name);
  EXPECT_TRUE(listing->skipped.empty());
}

TEST(TreeWalk, FollowsNoLinkBelowTheRoot) {
  TempDir tmp;
  const fs::path blobs = tmp.path() / "blobs";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(blobs / "sub");
  fs::create_directories(outside);
  write_bytes(outside / "secret.bin", to_bytes("secret"));
  write_bytes(blobs / "sub/real.bin", to_bytes("real"));
  fs::create_directory_symlink(outside, blobs / "to_outside");
  // Points at its own ancestor, to catch a walk that follows folder links.
  fs::create_directory_symlink(blobs, blobs / "sub/loop");
  fs::create_symlink(outside / "secret.bin", blobs / "file_link.bin");

  Result<TreeListing> listing = list_tree_files(blobs, "blobs");
  ASSERT_TRUE(listing.ok()) << listing.message();
  EXPECT_EQ(names_of(*listing), std::vector<std::string>{"blobs/sub/real.bin"});
  // One for each link: to_outside, sub/loop and file_link.bin.
  EXPECT_EQ(listing->skipped.size(), 3u);

  // The root itself may be a link (a blobs folder moved to another disk).
  fs::create_directory_symlink(blobs / "sub", tmp.path() / "linked_root");
  Result<TreeListing> via_link = list_tree_files(tmp.path() / "linked_root", "blobs");
  ASSERT_TRUE(via_link.ok()) << via_link.message();
  // The prefix argument heads the name, not the name of the link; the loop link inside sub again
  // adds no file.
  EXPECT_EQ(names_of(*via_link), std::vector<std::string>{"blobs/real.bin"});
}

TEST(TreeWalk, NonUtf8NamesAndMissingRoot) {
  TempDir tmp;
  const fs::path blobs = tmp.path() / "blobs";
  fs::create_directories(blobs);
  // The byte 0xFF occurs in no valid UTF-8 text. In the listed name it turns into U+FFFD, the
  // bytes EF BF BD.
  write_bytes(blobs / "bad\xFFname.bin", to_bytes("x"));
  Result<TreeListing> listing = list_tree_files(blobs, "blobs");
  ASSERT_TRUE(listing.ok()) << listing.message();
  ASSERT_EQ(listing->files.size(), 1u);
  EXPECT_EQ(listing->files[0].name, "blobs/bad\xEF\xBF\xBDname.bin");
  EXPECT_TRUE(fs::exists(listing->files[0].path));  // the disk path keeps the original bytes

  Result<TreeListing> missing = list_tree_files(tmp.path() / "nothing", "blobs");
  // A missing root counts as an empty tree, not as an error.
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->files.empty());
}

}  // namespace
}  // namespace grix::archive
