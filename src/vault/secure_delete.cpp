#include "vault/secure_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "util/folder_names.h"
#include "util/os_error.h"
#include "util/random.h"
#include "util/posix_file.h"

namespace grix::vault {
namespace {

constexpr std::size_t kChunk = std::size_t{4} << 20;

enum class Overwrite { kNo, kYes };

enum class Fill { kRandom, kZero };

// One pass over the first `size` bytes from offset 0, then a sync so the pass reaches the device
// before the next one overwrites it.
Status overwrite_pass(int fd, std::uint64_t size, Fill fill) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)), 0);
  std::uint64_t offset = 0;
  while (offset < size) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
    if (fill == Fill::kRandom) fill_os_random(std::span<std::uint8_t>(buffer.data(), chunk));
    GRIX_TRY_STATUS(pwrite_fully(fd, ByteView(buffer.data(), chunk), offset));
    offset += chunk;
  }
  if (::fsync(fd) != 0) return os_error();
  return ok_status();
}

// Overwrites the regular file `name` in `parent` that was seen as `seen`.
Status overwrite_contents(int parent, const std::string& name, const struct stat& seen,
                          const std::filesystem::path& path) {
  if (seen.st_size == 0) return ok_status();
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd_at(parent, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0) return os_error();
  if (!S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) {
    // Replaced between the look and the open: overwrite nothing we did not look at.
    return make_error("file changed during secure deletion: " + path.string());
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  for (Fill fill : {Fill::kRandom, Fill::kZero, Fill::kRandom}) GRIX_TRY_STATUS(overwrite_pass(fd.get(), size, fill));
  return fd.close();
}

class TreeRemover {
 public:
  explicit TreeRemover(Overwrite overwrite) : overwrite_(overwrite) {}

  // Removes `name` inside the open folder `parent`; `path` names it in error texts.
  Status remove(int parent, const std::string& name, const std::filesystem::path& path, bool missing_is_ok) {
    struct stat st{};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && missing_is_ok) return ok_status();
      return os_error();
    }
    if (S_ISDIR(st.st_mode)) return remove_folder(parent, name, path);
    if (S_ISREG(st.st_mode) && overwrite_ == Overwrite::kYes) {
      GRIX_TRY_STATUS(overwrite_contents(parent, name, st, path));
    }
    // Links and special files: the name only.
    if (::unlinkat(parent, name.c_str(), 0) != 0) {
      if (errno == ENOENT && missing_is_ok) return ok_status();
      return os_error();
    }
    return ok_status();
  }

 private:
  Status remove_folder(int parent, const std::string& name, const std::filesystem::path& path) {
    GRIX_TRY_ASSIGN(UniqueFd folder, open_fd_at(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    GRIX_TRY_ASSIGN(std::vector<std::string> items, folder_names(folder.get()));
    for (const std::string& item : items) {
      GRIX_TRY_STATUS(remove(folder.get(), item, path / item, /*missing_is_ok=*/true));
    }
    folder.reset();
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return os_error();
    return ok_status();
  }

  Overwrite overwrite_;
};

// Runs `remover` on the last part of `path` from its parent folder.
Status remove_path(const std::filesystem::path& path, Overwrite overwrite, bool missing_is_ok) {
  const std::filesystem::path normal = path.lexically_normal();
  std::filesystem::path parent = normal.parent_path();
  std::string name = normal.filename().string();
  if (name.empty()) {  // "a/b/": the folder b
    name = parent.filename().string();
    parent = parent.parent_path();
  }
  if (name.empty() || name == "." || name == "..") return os_error(EINVAL);
  Result<UniqueFd> parent_fd = open_fd(parent.empty() ? std::filesystem::path(".") : parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!parent_fd.ok()) {
    if (parent_fd.error().os_code == ENOENT && missing_is_ok) return ok_status();
    return parent_fd.error();
  }
  TreeRemover remover(overwrite);
  return remover.remove(parent_fd->get(), name, path, missing_is_ok);
}

}  // namespace

Status secure_delete_dir(const std::filesystem::path& path) {
  return remove_path(path, Overwrite::kYes, /*missing_is_ok=*/true);
}

Status secure_delete_file(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return os_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return remove_path(path, Overwrite::kYes, /*missing_is_ok=*/false);
}

Status remove_tree(const std::filesystem::path& path) {
  return remove_path(path, Overwrite::kNo, /*missing_is_ok=*/true);
}

}  // namespace grix::vault
