#include "util/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "util/folder_names.h"
#include "util/os_error.h"
#include "util/random.h"

namespace grix {
namespace {

namespace fs = std::filesystem;

// The name by which the process reaches an open file, unnamed or not.
std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string hidden_temp_prefix(const std::string& name) { return "." + name + ".tmp-"; }
std::string hidden_temp_name(const std::string& name) { return hidden_temp_prefix(name) + new_uuid_v4(); }

// Removes the hidden files that earlier replacements of `name` left when they were killed in the
// instant between linking the complete content under its hidden name and renaming it over the
// destination. Only regular files carrying this destination's own prefix are touched.
void remove_stale_temps(int folder, const std::string& name) {
  Result<std::vector<std::string>> names = folder_names(folder);
  if (!names.ok()) return;
  const std::string prefix = hidden_temp_prefix(name);
  for (const std::string& entry : *names) {
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st{};
    if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(folder, entry.c_str(), 0);
    }
  }
}

// An unnamed file in `folder`, or an invalid descriptor when the file system (or a kernel before
// 3.11) has none. It is only of use when it can be linked into place later, through /proc.
UniqueFd open_unnamed(int folder, unsigned mode) {
  Result<UniqueFd> fd = open_fd_at(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (!fd.ok() || ::access(proc_fd_path(fd->get()).c_str(), F_OK) != 0) return UniqueFd();
  return std::move(fd).value();
}

}  // namespace

Result<ReplacementFile> ReplacementFile::create(const fs::path& destination, unsigned mode, TempFile temp) {
  ReplacementFile file;
  file.destination_ = destination;
  file.name_ = destination.filename().string();
  if (file.name_.empty() || file.name_ == "." || file.name_ == "..") return os_error(EISDIR);
  const fs::path folder = destination.parent_path();
  GRIX_TRY_ASSIGN(file.folder_, open_fd(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder would refuse the replacement only at the very end, after all the writing.
  struct stat st{};
  if (::fstatat(file.folder_.get(), file.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return os_error(EISDIR);
  }
  remove_stale_temps(file.folder_.get(), file.name_);
  if (temp == TempFile::kUnnamed) file.fd_ = open_unnamed(file.folder_.get(), mode);
  if (!file.fd_.valid()) {
    file.temp_name_ = hidden_temp_name(file.name_);
    Result<UniqueFd> named = open_fd_at(file.folder_.get(), file.temp_name_.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (!named.ok()) {
      file.done_ = true;  // nothing was made
      return named.error();
    }
    file.fd_ = std::move(named).value();
  }
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      destination_(std::move(other.destination_)),
      name_(std::move(other.name_)),
      temp_name_(std::move(other.temp_name_)),
      done_(std::exchange(other.done_, true)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    fd_ = std::move(other.fd_);
    destination_ = std::move(other.destination_);
    name_ = std::move(other.name_);
    temp_name_ = std::move(other.temp_name_);
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { discard(); }

fs::path ReplacementFile::content_path() const {
  if (is_unnamed()) return proc_fd_path(fd_.get());
  return destination_.parent_path() / temp_name_;
}

void ReplacementFile::discard() {
  if (done_) return;
  done_ = true;
  fd_.reset();
  if (!temp_name_.empty()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

Status ReplacementFile::link_into_place() {
  const int folder = folder_.get();
  if (!is_unnamed()) {
    if (::renameat(folder, temp_name_.c_str(), folder, name_.c_str()) != 0) return os_error();
    return ok_status();
  }
  const std::string content = proc_fd_path(fd_.get());
  // Nothing there yet: the complete file simply gets its name.
  if (::linkat(AT_FDCWD, content.c_str(), folder, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return ok_status();
  if (errno != EEXIST) return os_error();
  // A link cannot replace a name; a rename can, atomically. The hidden name exists only for the
  // moment between the two calls.
  const std::string linked = hidden_temp_name(name_);
  if (::linkat(AT_FDCWD, content.c_str(), folder, linked.c_str(), AT_SYMLINK_FOLLOW) != 0) return os_error();
  if (::renameat(folder, linked.c_str(), folder, name_.c_str()) != 0) {
    const Error error = os_error();
    ::unlinkat(folder, linked.c_str(), 0);
    return error;
  }
  return ok_status();
}

Status ReplacementFile::commit() {
  if (done_) return make_error("the new file was already put in place or dropped");
  if (::fsync(fd_.get()) != 0) {
    const Error error = os_error();
    discard();
    return error;
  }
  if (!is_unnamed()) {
    if (Status closed = fd_.close(); !closed.ok()) {
      discard();
      return closed;
    }
  }
  if (Status placed = link_into_place(); !placed.ok()) {
    discard();
    return placed;
  }
  done_ = true;
  fd_.reset();
  if (::fsync(folder_.get()) != 0) return os_error();
  return ok_status();
}

}  // namespace grix
