#include "vault/secure_delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/os_error.h"
#include "platform/os_random.h"

namespace grix::vault {
namespace {

constexpr std::size_t kChunk = std::size_t{4} << 20;

Error os_error(int code = errno) { return make_error(platform::os_error_text(code)); }

Status unlink_path(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_error();
  return ok_status();
}

enum class Fill { kRandom, kZero };

// One pass over the first `size` bytes from offset 0, then a sync so the pass reaches the device
// before the next one overwrites it.
Status overwrite_pass(int fd, std::uint64_t size, Fill fill) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)), 0);
  std::uint64_t offset = 0;
  while (offset < size) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
    if (fill == Fill::kRandom) platform::fill_os_random(std::span<std::uint8_t>(buffer.data(), chunk));
    std::size_t done = 0;
    while (done < chunk) {
      ssize_t n = ::pwrite(fd, buffer.data() + done, chunk - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error();
      if (n == 0) return make_error("failed to write whole buffer");
      done += static_cast<std::size_t>(n);
    }
    offset += chunk;
  }
  if (::fsync(fd) != 0) return os_error();
  return ok_status();
}

Status overwrite_and_unlink(const std::filesystem::path& path, const struct stat& seen) {
  if (seen.st_size == 0) return unlink_path(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_error();
  struct stat opened{};
  Status status;
  if (::fstat(fd, &opened) != 0) {
    status = os_error();
  } else if (!S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) {
    // Replaced between the look and the open: overwrite nothing we did not look at.
    status = make_error("file changed during secure deletion: " + path.string());
  } else {
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    for (Fill fill : {Fill::kRandom, Fill::kZero, Fill::kRandom}) {
      status = overwrite_pass(fd, size, fill);
      if (!status.ok()) break;
    }
  }
  if (::close(fd) != 0 && status.ok()) status = os_error();
  if (!status.ok()) return status;
  return unlink_path(path);
}

Status delete_entry(const std::filesystem::path& path, bool missing_is_ok);

Status delete_tree(const std::filesystem::path& path) {
  DIR* raw = ::opendir(path.c_str());
  if (raw == nullptr) return os_error();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(raw, ::closedir);
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_error();
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    GRIX_TRY_STATUS(delete_entry(path / std::string(name), /*missing_is_ok=*/true));
  }
  dir.reset();
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

Status delete_entry(const std::filesystem::path& path, bool missing_is_ok) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && missing_is_ok) return ok_status();
    return os_error();
  }
  if (S_ISDIR(st.st_mode)) return delete_tree(path);
  if (S_ISREG(st.st_mode)) return overwrite_and_unlink(path, st);
  // Symbolic links and special files: remove the name only.
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT && missing_is_ok) return ok_status();
    return os_error();
  }
  return ok_status();
}

}  // namespace

Status secure_delete_dir(const std::filesystem::path& path) { return delete_entry(path, /*missing_is_ok=*/true); }

Status secure_delete_file(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return os_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (S_ISREG(st.st_mode)) return overwrite_and_unlink(path, st);
  return unlink_path(path);
}

}  // namespace grix::vault
