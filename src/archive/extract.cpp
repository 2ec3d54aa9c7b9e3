#include "archive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/entry_name.h"
#include "archive/worker_pool.h"
#include "archive/zip_format.h"
#include "platform/os_error.h"
#include "util/unique_fd.h"

namespace grix::archive {
namespace {

Error os_error() { return make_error(platform::last_os_error_text()); }

// What an operation is about, for the text of a refused link: `cannot extract entry "x"`.
using Subject = std::string;

Error link_error(const Subject& subject, std::string_view path) {
  return make_error(subject + ": " + zip::quote_entry_name(path) + " is a symbolic link");
}

// Explains a failed open or create of `name` inside `dir_fd`: a link gets its own text.
Error explain_failure(int error_number, int dir_fd, const std::string& name, const Subject& subject,
                      std::string_view path) {
  struct stat st{};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return link_error(subject, path);
  }
  return make_error(platform::os_error_text(error_number));
}

Result<UniqueFd> open_root(const std::filesystem::path& root) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return os_error();
  return fd;
}

// Opens the folder `relative` ("a/b", or "" for the root itself) below `root_fd` one part at a
// time, never following a link, creating missing parts when `create` is set. `created` hears of
// each folder this call made (its path below the root), so a caller can undo them.
Result<UniqueFd> open_folders(int root_fd, std::string_view relative, bool create, const Subject& subject,
                              const std::function<void(std::string_view)>& created = {}) {
  UniqueFd current(::dup(root_fd));
  if (current.get() < 0) return os_error();
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string part(relative.substr(start, end - start));
    const std::string_view so_far = relative.substr(0, end);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(current.get(), part.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), part.c_str(), 0700) == 0) {
        if (created) created(so_far);
      } else if (errno != EEXIST) {
        return os_error();
      }
      fd = ::openat(current.get(), part.c_str(), kFlags);
    }
    if (fd < 0) return explain_failure(errno, current.get(), part, subject, so_far);
    current = UniqueFd(fd);
    start = end + 1;
  }
  return current;
}

Status sync_folder(int root_fd, std::string_view relative) {
  GRIX_TRY_ASSIGN(UniqueFd folder, open_folders(root_fd, relative, false, "cannot sync " + zip::quote_entry_name(relative)));
  if (::fsync(folder.get()) != 0) return os_error();
  return ok_status();
}

std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  Status write(ByteView data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error();
      done += static_cast<std::size_t>(n);
    }
    return ok_status();
  }

 private:
  int fd_;
};

class NullSink final : public ByteSink {
 public:
  Status write(ByteView) override { return ok_status(); }
};

enum class TaskKind {
  kCheckOnly,   // skipped or directory entry: only its method is checked
  kVerifyOnly,  // a file entry whose path a later entry takes: decoded and checked, not kept
  kFile,        // decoded into its file
};

struct Task {
  std::size_t entry;
  TaskKind kind;
  std::string path;
};

Status extract_file(const ZipReader& reader, int root_fd, const Task& task, bool sync) {
  const Subject subject = "cannot extract entry " + zip::quote_entry_name(reader.entries()[task.entry].name);
  const auto [parent_path, leaf_view] = split_parent(task.path);
  GRIX_TRY_ASSIGN(UniqueFd parent, open_folders(root_fd, parent_path, false, subject));
  const std::string leaf(leaf_view);
  UniqueFd file(::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return explain_failure(errno, parent.get(), leaf, subject, task.path);
  FileSink sink(file.get());
  Status status = reader.read_entry(task.entry, sink);
  if (status.ok() && sync && ::fsync(file.get()) != 0) status = os_error();
  if (status.ok() && ::close(file.release()) != 0) status = os_error();
  if (!status.ok()) ::unlinkat(parent.get(), leaf.c_str(), 0);
  return status;
}

Status run_task(const ZipReader& reader, int root_fd, const Task& task, bool sync) {
  switch (task.kind) {
    case TaskKind::kCheckOnly:
      return reader.check_supported(task.entry);
    case TaskKind::kVerifyOnly: {
      NullSink sink;
      return reader.read_entry(task.entry, sink);
    }
    case TaskKind::kFile:
      return extract_file(reader, root_fd, task, sync);
  }
  return ok_status();
}

}  // namespace

Result<ExtractedArchive> extract_archive(const ZipReader& reader, const std::filesystem::path& staging_root,
                                         const ExtractOptions& options) {
  const std::vector<ZipEntry>& entries = reader.entries();
  ExtractedArchive result;

  // Plan: which path each entry goes to, which folders must exist, and which entry of several
  // with the same path is kept (the last, as if each replaced the one before).
  std::vector<std::optional<std::string>> paths(entries.size());
  std::unordered_map<std::string, std::size_t> last_for_path;
  std::unordered_set<std::string> folders;
  const auto add_folder = [&](std::string_view folder) {
    if (folders.insert(std::string(folder)).second) result.directories.emplace_back(folder);
  };
  const auto add_parents = [&](std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      add_folder(path.substr(0, slash));
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    paths[i] = safe_relative_path(entries[i].name);
    if (!paths[i]) {
      result.skipped.push_back(entries[i].name);
      continue;
    }
    add_parents(*paths[i]);
    if (entries[i].is_directory()) {
      add_folder(*paths[i]);
    } else {
      last_for_path[*paths[i]] = i;
    }
  }
  std::vector<Task> tasks;
  tasks.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!paths[i] || entries[i].is_directory()) {
      tasks.push_back({i, TaskKind::kCheckOnly, {}});
      continue;
    }
    if (folders.count(*paths[i]) != 0) {
      return make_error(zip::invalid_archive("entry " + zip::quote_entry_name(entries[i].name) +
                                             " is both a file and a folder"));
    }
    const bool kept = last_for_path[*paths[i]] == i;
    tasks.push_back({i, kept ? TaskKind::kFile : TaskKind::kVerifyOnly, *paths[i]});
    if (kept) result.files.push_back(*paths[i]);
  }

  GRIX_TRY_ASSIGN(UniqueFd root, open_root(staging_root));
  // Decoding never writes more than an entry declares, so the declared sizes bound what the
  // extraction needs: refuse up front rather than fill the disk and fail halfway.
  std::uint64_t needed = 0;
  for (const Task& task : tasks) {
    if (task.kind != TaskKind::kFile) continue;
    const std::uint64_t size = entries[task.entry].uncompressed_size;
    needed = size > UINT64_MAX - needed ? UINT64_MAX : needed + size;
  }
  struct statvfs space{};
  if (::fstatvfs(root.get(), &space) == 0 && space.f_frsize != 0) {
    const std::uint64_t blocks = space.f_bavail;
    const std::uint64_t block_size = space.f_frsize;
    const std::uint64_t available = blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
    if (needed > available) return make_error(platform::os_error_text(ENOSPC));
  }
  for (const std::string& folder : result.directories) {
    GRIX_TRY_STATUS(open_folders(root.get(), folder, true, "cannot create folder " + zip::quote_entry_name(folder)));
  }
  GRIX_TRY_STATUS(run_indexed(tasks.size(), WorkerPool::resolve_thread_count(options.threads), [&](std::size_t k) {
    return run_task(reader, root.get(), tasks[k], options.sync);
  }));
  if (options.sync) {
    // The files are synced; now the folder entries that name them.
    GRIX_TRY_STATUS(sync_folder(root.get(), ""));
    for (const std::string& folder : result.directories) GRIX_TRY_STATUS(sync_folder(root.get(), folder));
  }
  return result;
}

Result<ExtractedArchive> extract_archive(const std::filesystem::path& archive_path,
                                         const std::filesystem::path& staging_root,
                                         const ExtractOptions& options) {
  GRIX_TRY_ASSIGN(ZipReader reader, ZipReader::open_file(archive_path));
  return extract_archive(reader, staging_root, options);
}

Status install_extracted(const std::filesystem::path& staging_root, const ExtractedArchive& extracted,
                         const std::filesystem::path& target_root) {
  GRIX_TRY_ASSIGN(UniqueFd staging, open_root(staging_root));
  GRIX_TRY_ASSIGN(UniqueFd target, open_root(target_root));
  for (const std::string& folder : extracted.directories) {
    GRIX_TRY_STATUS(open_folders(target.get(), folder, true, "cannot restore " + zip::quote_entry_name(folder)));
  }
  std::vector<std::string> touched{""};
  std::unordered_set<std::string> seen{""};
  for (const std::string& folder : extracted.directories) {
    if (seen.insert(folder).second) touched.push_back(folder);
  }
  for (const std::string& file : extracted.files) {
    const Subject subject = "cannot restore " + zip::quote_entry_name(file);
    // The list normally comes from extract_archive; anything else must not reach outside.
    if (safe_relative_path(file) != file) return make_error(subject + ": not a safe relative path");
    const auto [parent_path, leaf_view] = split_parent(file);
    const std::string leaf(leaf_view);
    GRIX_TRY_ASSIGN(UniqueFd from, open_folders(staging.get(), parent_path, false, subject));
    GRIX_TRY_ASSIGN(UniqueFd to, open_folders(target.get(), parent_path, true, subject));
    if (::renameat(from.get(), leaf.c_str(), to.get(), leaf.c_str()) != 0) return os_error();
    if (seen.insert(std::string(parent_path)).second) touched.emplace_back(parent_path);
  }
  for (const std::string& folder : touched) GRIX_TRY_STATUS(sync_folder(target.get(), folder));
  return ok_status();
}

namespace {

// One step of a restore that can be taken back.
struct UndoStep {
  enum class Kind {
    kRemoveFolder,       // a folder this restore created in the target
    kReturnToStaging,    // a file renamed from the staging folder into the target
    kRestoreFromBackup,  // a file of the target moved into the backup folder
  };
  Kind kind;
  std::string path;  // relative, "/"-separated
};

// The moves of install_extracted_or_undo, with the journal that undoes them.
class ReversibleInstall {
 public:
  ReversibleInstall(int staging_fd, int target_fd, int backup_fd)
      : staging_(staging_fd), target_(target_fd), backup_(backup_fd) {}

  // Opens the target folder `relative`, creating missing parts one at a time (each one journaled).
  Result<UniqueFd> open_target_folder(std::string_view relative, const Subject& subject) {
    return open_folders(target_, relative, true, subject, [this](std::string_view made) {
      journal_.push_back({UndoStep::Kind::kRemoveFolder, std::string(made)});
    });
  }

  // Moves `path` of the target, when something is there, to the same path in the backup.
  // `refuse_folder`: a folder there is an error rather than moved.
  Status move_to_backup(int target_parent, std::string_view parent_path, const std::string& leaf,
                        const std::string& path, bool refuse_folder) {
    struct stat st{};
    if (::fstatat(target_parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return ok_status();
      return os_error();
    }
    if (refuse_folder && S_ISDIR(st.st_mode)) return make_error(platform::os_error_text(EISDIR));
    GRIX_TRY_ASSIGN(UniqueFd backup_parent,
                    open_folders(backup_, parent_path, true, "cannot back up " + zip::quote_entry_name(path)));
    if (::renameat(target_parent, leaf.c_str(), backup_parent.get(), leaf.c_str()) != 0) return os_error();
    journal_.push_back({UndoStep::Kind::kRestoreFromBackup, path});
    return ok_status();
  }

  // Moves a path that the restored files make stale out of the way; one that is not there (or
  // whose folder is not there) is no error.
  Status displace(const std::string& path) {
    if (safe_relative_path(path) != path) {
      return make_error("cannot move aside " + zip::quote_entry_name(path) + ": not a safe relative path");
    }
    const auto [parent_path, leaf] = split_parent(path);
    UniqueFd parent(::dup(target_));
    if (parent.get() < 0) return os_error();
    if (!parent_path.empty()) {
      auto opened = open_folders(target_, parent_path, false, "cannot move aside " + zip::quote_entry_name(path));
      if (!opened.ok()) return ok_status();
      parent = std::move(opened).value();
    }
    return move_to_backup(parent.get(), parent_path, std::string(leaf), path, /*refuse_folder=*/false);
  }

  Status install_file(const std::string& path) {
    const Subject subject = "cannot restore " + zip::quote_entry_name(path);
    if (safe_relative_path(path) != path) return make_error(subject + ": not a safe relative path");
    const auto [parent_path, leaf_view] = split_parent(path);
    const std::string leaf(leaf_view);
    GRIX_TRY_ASSIGN(UniqueFd from, open_folders(staging_, parent_path, false, subject));
    GRIX_TRY_ASSIGN(UniqueFd to, open_target_folder(parent_path, subject));
    GRIX_TRY_STATUS(move_to_backup(to.get(), parent_path, leaf, path, /*refuse_folder=*/true));
    if (::renameat(from.get(), leaf.c_str(), to.get(), leaf.c_str()) != 0) return os_error();
    journal_.push_back({UndoStep::Kind::kReturnToStaging, path});
    return ok_status();
  }

  // Takes back every journaled step, newest first. Returns the first failure's text, or nothing.
  std::optional<std::string> undo() {
    std::optional<std::string> first_failure;
    for (auto step = journal_.rbegin(); step != journal_.rend(); ++step) {
      Status status = undo_step(*step);
      if (!status.ok() && !first_failure) first_failure = status.message();
    }
    journal_.clear();
    return first_failure;
  }

  // The target folders that changed, for syncing.
  std::vector<std::string> changed_folders() const {
    std::vector<std::string> folders{""};
    std::unordered_set<std::string> seen{""};
    for (const UndoStep& step : journal_) {
      const std::string parent(split_parent(step.path).first);
      if (seen.insert(parent).second) folders.push_back(parent);
    }
    return folders;
  }

 private:
  Status undo_step(const UndoStep& step) {
    const Subject subject = "cannot undo the restore of " + zip::quote_entry_name(step.path);
    const auto [parent_path, leaf_view] = split_parent(step.path);
    const std::string leaf(leaf_view);
    GRIX_TRY_ASSIGN(UniqueFd target_parent, open_folders(target_, parent_path, false, subject));
    switch (step.kind) {
      case UndoStep::Kind::kRemoveFolder:
        if (::unlinkat(target_parent.get(), leaf.c_str(), AT_REMOVEDIR) != 0) return os_error();
        return ok_status();
      case UndoStep::Kind::kReturnToStaging: {
        GRIX_TRY_ASSIGN(UniqueFd staging_parent, open_folders(staging_, parent_path, false, subject));
        if (::renameat(target_parent.get(), leaf.c_str(), staging_parent.get(), leaf.c_str()) != 0) return os_error();
        return ok_status();
      }
      case UndoStep::Kind::kRestoreFromBackup: {
        GRIX_TRY_ASSIGN(UniqueFd backup_parent, open_folders(backup_, parent_path, false, subject));
        if (::renameat(backup_parent.get(), leaf.c_str(), target_parent.get(), leaf.c_str()) != 0) return os_error();
        return ok_status();
      }
    }
    return ok_status();
  }

  int staging_;
  int target_;
  int backup_;
  std::vector<UndoStep> journal_;
};

Status run_reversible_install(ReversibleInstall& install, const ExtractedArchive& extracted,
                              const std::vector<std::string>& displaced, int target_fd) {
  for (const std::string& folder : extracted.directories) {
    GRIX_TRY_STATUS(install.open_target_folder(folder, "cannot restore " + zip::quote_entry_name(folder)));
  }
  for (const std::string& path : displaced) GRIX_TRY_STATUS(install.displace(path));
  for (const std::string& file : extracted.files) GRIX_TRY_STATUS(install.install_file(file));
  for (const std::string& folder : install.changed_folders()) GRIX_TRY_STATUS(sync_folder(target_fd, folder));
  return ok_status();
}

}  // namespace

Status install_extracted_or_undo(const std::filesystem::path& staging_root, const ExtractedArchive& extracted,
                                 const std::filesystem::path& target_root, const std::filesystem::path& backup_root,
                                 const std::vector<std::string>& displaced) {
  GRIX_TRY_ASSIGN(UniqueFd staging, open_root(staging_root));
  GRIX_TRY_ASSIGN(UniqueFd target, open_root(target_root));
  GRIX_TRY_ASSIGN(UniqueFd backup, open_root(backup_root));
  ReversibleInstall install(staging.get(), target.get(), backup.get());
  Status status = run_reversible_install(install, extracted, displaced, target.get());
  if (status.ok()) return status;
  std::optional<std::string> undo_failure = install.undo();
  // Best effort: the undone state should reach the disk too.
  (void)sync_folder(target.get(), "");
  if (undo_failure) return make_error(status.message() + " (undoing the restore failed: " + *undo_failure + ")");
  return status;
}

}  // namespace grix::archive
