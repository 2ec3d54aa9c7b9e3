/*
 * Collects the regular files of a folder tree by recursing through open directory descriptors
 * instead of re-resolving full paths. list_tree_files() opens the root and starts a Walker, which
 * appends to the shared listing and keeps the identities of the folders on the current branch to
 * detect cycles.
 */
#include "archive/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "util/folder_names.h"
#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix::archive {
namespace {

constexpr std::size_t kMaxDepth = 256;

struct DirectoryId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirectoryId&) const = default;
};

class Walker {
 public:
  explicit Walker(TreeListing& out) : out_(out) {}

  // Lists the open folder `fd` and, depth first, the folders below it.
  Status walk(const UniqueFd& fd, const std::filesystem::path& path, const std::string& name) {
    // Identity comes from the open descriptor, so it describes the very folder that is about to be
    // listed.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return os_error();
    const DirectoryId id{st.st_dev, st.st_ino};
    for (const DirectoryId& open : branch_) {
      if (open == id) {
        out_.skipped.push_back(path);
        return ok_status();
      }
    }
    // Each level holds a descriptor and a stack frame while its children are walked, so depth has
    // to be bounded.
    if (branch_.size() >= kMaxDepth) return make_error("folder tree too deep: " + path.string());
    GRIX_TRY_ASSIGN(const std::vector<std::string> items, folder_names(fd.get()));
    branch_.push_back(id);
    for (const std::string& item_name : items) {
      const std::filesystem::path item_path = path / item_name;
      const std::string entry_name = name + "/" + lossy_utf8(item_name);
      struct stat item_st{};
      if (::fstatat(fd.get(), item_name.c_str(), &item_st, AT_SYMLINK_NOFOLLOW) != 0) return os_error();
      if (S_ISREG(item_st.st_mode)) {
        out_.files.push_back({item_path, entry_name});
      } else if (S_ISDIR(item_st.st_mode)) {
        // O_NOFOLLOW makes the open fail if the item has become a link since fstatat() looked at
        // it.
        GRIX_TRY_ASSIGN(const UniqueFd child,
                        open_fd_at(fd.get(), item_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        GRIX_TRY_STATUS(walk(child, item_path, entry_name));
      } else {
        out_.skipped.push_back(item_path);
      }
    }
    // Siblings must not see this folder as an ancestor. Error returns skip the pop, but they end
    // the entire walk.
    branch_.pop_back();
    return ok_status();
  }

 private:
  TreeListing& out_;
  std::vector<DirectoryId> branch_;
};

}  // namespace

Result<TreeListing> list_tree_files(const std::filesystem::path& root, std::string_view prefix) {
  TreeListing listing;
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0) return listing;
  // A root that exists but is no folder fails here, because of O_DIRECTORY.
  GRIX_TRY_ASSIGN(const UniqueFd fd, open_fd(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Walker walker(listing);
  GRIX_TRY_STATUS(walker.walk(fd, root, std::string(prefix)));
  return listing;
}

}  // namespace grix::archive
