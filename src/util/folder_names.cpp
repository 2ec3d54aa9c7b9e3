/*
 * Lists a folder through a duplicate of the caller's descriptor, because closedir closes the one
 * it was given. A duplicate shares its read position with the original, hence the rewind before
 * reading; the caller's position moves too.
 */
#include "util/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix {

Result<std::vector<std::string>> folder_names(int fd) {
  // fdopendir takes the descriptor it is given; the caller keeps theirs.
  GRIX_TRY_ASSIGN(UniqueFd own, duplicate_fd(fd));
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own.get()), ::closedir);
  // On failure `own` still closes the duplicate; it is released only once `dir` owns it.
  if (!dir) return os_error();
  (void)own.release();
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Result<std::vector<std::string>> folder_names(const std::filesystem::path& path) {
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder_names(fd.get());
}

}  // namespace grix
