#include "util/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace grix {
namespace {

}  // namespace

Result<std::vector<std::string>> folder_names(int fd) {
  // fdopendir takes the descriptor it is given; the caller keeps theirs.
  UniqueFd own(::dup(fd));
  if (!own.valid()) return os_error();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own.get()), ::closedir);
  if (!dir) return os_error();
  (void)own.release();
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  for (;;) {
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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return os_error();
  return folder_names(fd.get());
}

}  // namespace grix
