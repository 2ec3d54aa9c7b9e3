#include "archive/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/entry_name.h"
#include "util/os_error.h"

namespace grix::archive {
namespace {

constexpr std::size_t kMaxDepth = 256;

class Directory {
 public:
  explicit Directory(DIR* dir) : dir_(dir) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

struct DirectoryId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirectoryId&) const = default;
};

class Walker {
 public:
  explicit Walker(TreeListing& out) : out_(out) {}

  // Takes ownership of `fd`, an open folder.
  Status walk(int fd, const std::filesystem::path& path, const std::string& name) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      Error error = os_error();
      ::close(fd);
      return error;
    }
    const DirectoryId id{st.st_dev, st.st_ino};
    for (const DirectoryId& open : branch_) {
      if (open == id) {
        ::close(fd);
        out_.skipped.push_back(path);
        return ok_status();
      }
    }
    if (branch_.size() >= kMaxDepth) {
      ::close(fd);
      return make_error("folder tree too deep: " + path.string());
    }
    Directory dir(::fdopendir(fd));
    if (dir.get() == nullptr) {
      Error error = os_error();
      ::close(fd);
      return error;
    }
    branch_.push_back(id);
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(dir.get());
      if (item == nullptr) {
        if (errno != 0) return os_error();
        break;
      }
      const std::string_view item_name = item->d_name;
      if (item_name == "." || item_name == "..") continue;
      const std::filesystem::path item_path = path / std::string(item_name);
      const std::string entry_name = name + "/" + lossy_utf8(item_name);
      struct stat item_st{};
      if (::fstatat(::dirfd(dir.get()), item->d_name, &item_st, AT_SYMLINK_NOFOLLOW) != 0) {
        return os_error();
      }
      if (S_ISREG(item_st.st_mode)) {
        out_.files.push_back({item_path, entry_name});
      } else if (S_ISDIR(item_st.st_mode)) {
        const int child = ::openat(::dirfd(dir.get()), item->d_name,
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return os_error();
        GRIX_TRY_STATUS(walk(child, item_path, entry_name));
      } else {
        out_.skipped.push_back(item_path);
      }
    }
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
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error();
  Walker walker(listing);
  GRIX_TRY_STATUS(walker.walk(fd, root, std::string(prefix)));
  return listing;
}

}  // namespace grix::archive
