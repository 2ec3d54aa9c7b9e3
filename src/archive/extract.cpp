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
#include "util/folder_names.h"
#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix::archive {
namespace {

// What an operation is about, for the text of a refused link: `cannot extract entry "x"`.
using Subject = std::string;

Error link_error(const Subject& subject, std::string_view path) {
  return make_error(subject + ": " + zip::quote_entry_name(path) + " is a symbolic link");
}

// Explains the failure `error` of an open or create of `name` inside `dir_fd`: a link gets its
// own text.
Error explain_failure(const Error& error, int dir_fd, const std::string& name, const Subject& subject,
                      std::string_view path) {
  struct stat st{};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return link_error(subject, path);
  }
  return error;
}

Result<UniqueFd> open_root(const std::filesystem::path& root) {
  return open_fd(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the folder `relative` ("a/b", or "" for the root itself) below `root_fd` one part at a
// time, never following a link, creating missing parts when `create` is set. `created` hears of
// each folder this call made (its path below the root), so a caller can undo them.
Result<UniqueFd> open_folders(int root_fd, std::string_view relative, bool create, const Subject& subject,
                              const std::function<void(std::string_view)>& created = {}) {
  GRIX_TRY_ASSIGN(UniqueFd current, duplicate_fd(root_fd));
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string part(relative.substr(start, end - start));
    const std::string_view so_far = relative.substr(0, end);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Result<UniqueFd> next = open_fd_at(current.get(), part.c_str(), kFlags);
    if (!next.ok() && next.error().os_code == ENOENT && create) {
      if (::mkdirat(current.get(), part.c_str(), 0700) == 0) {
        if (created) created(so_far);
      } else if (errno != EEXIST) {
        return os_error();
      }
      next = open_fd_at(current.get(), part.c_str(), kFlags);
    }
    if (!next.ok()) return explain_failure(next.error(), current.get(), part, subject, so_far);
    current = std::move(next).value();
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
  Status write(ByteView data) override { return write_fully(fd_, data); }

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
  Result<UniqueFd> opened =
      open_fd_at(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!opened.ok()) return explain_failure(opened.error(), parent.get(), leaf, subject, task.path);
  UniqueFd file = std::move(opened).value();
  FileSink sink(file.get());
  Status status = reader.read_entry(task.entry, sink);
  if (status.ok() && sync && ::fsync(file.get()) != 0) status = os_error();
  if (status.ok()) status = file.close();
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
    if (needed > available) return os_error(ENOSPC);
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

// What is at `leaf` in the folder `parent_fd`, without following a link: nothing (ENOENT), or its
// mode.
Result<std::optional<mode_t>> entry_mode(int parent_fd, const std::string& leaf) {
  struct stat st{};
  if (::fstatat(parent_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return std::optional<mode_t>(st.st_mode);
  if (errno == ENOENT) return std::optional<mode_t>();
  return os_error();
}

// The target folder `relative` when it is there (as a real folder on a path without links).
std::optional<UniqueFd> existing_folder(int root_fd, std::string_view relative) {
  auto opened = open_folders(root_fd, relative, false, {});
  if (!opened.ok()) return std::nullopt;
  return std::move(opened).value();
}

// The moves of install_planned. Every move is one rename within one file system, and
// undo_install can take each back from what it finds on disk.
class PlannedInstall {
 public:
  PlannedInstall(int arriving_fd, int replaced_fd, int target_fd, const InstallPlan& plan, const FaultHook& fault)
      : arriving_(arriving_fd), replaced_(replaced_fd), target_(target_fd), plan_(plan), fault_(fault) {
    for (const std::string& file : plan.files) {
      files_.insert(file);
      for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        arriving_folders_.insert(file.substr(0, slash));
      }
    }
  }

  Status run(const std::vector<std::string>& displaced) {
    for (const std::string& folder : plan_.created_folders) {
      GRIX_TRY_STATUS(open_folders(target_, folder, true, "cannot restore " + zip::quote_entry_name(folder)));
      GRIX_TRY_STATUS(fault_point(fault_, "folder-created"));
    }
    for (const std::string& path : displaced) GRIX_TRY_STATUS(displace(path));
    for (const std::string& file : plan_.files) GRIX_TRY_STATUS(install_file(file));
    for (const std::string& folder : changed_folders()) GRIX_TRY_STATUS(sync_folder(target_, folder));
    return fault_point(fault_, "synced");
  }

 private:
  // Moves `path` of the target, when something is there, to the same path in `replaced`.
  // `refuse_folder`: a folder there is an error rather than moved.
  Status move_aside(int target_parent, std::string_view parent_path, const std::string& leaf, const std::string& path,
                    bool refuse_folder) {
    GRIX_TRY_ASSIGN(std::optional<mode_t> mode, entry_mode(target_parent, leaf));
    if (!mode) return ok_status();
    if (refuse_folder && S_ISDIR(*mode)) return os_error(EISDIR);
    GRIX_TRY_ASSIGN(UniqueFd replaced_parent,
                    open_folders(replaced_, parent_path, true, "cannot back up " + zip::quote_entry_name(path)));
    if (::renameat(target_parent, leaf.c_str(), replaced_parent.get(), leaf.c_str()) != 0) return os_error();
    changed_.insert(std::string(parent_path));
    return fault_point(fault_, "moved-aside");
  }

  // Moves a path that the restored files make stale out of the way: a file or link whole; a
  // folder whole unless restored files go into it, and then whatever of it they do not bring.
  // A path that is not there (or whose folder is not there) is no error.
  Status displace(const std::string& path) {
    if (safe_relative_path(path) != path) {
      return make_error("cannot move aside " + zip::quote_entry_name(path) + ": not a safe relative path");
    }
    if (files_.count(path) != 0) return ok_status();  // the install replaces it
    const auto [parent_path, leaf_view] = split_parent(path);
    const std::string leaf(leaf_view);
    std::optional<UniqueFd> parent = existing_folder(target_, parent_path);
    if (!parent) return ok_status();
    GRIX_TRY_ASSIGN(std::optional<mode_t> mode, entry_mode(parent->get(), leaf));
    if (!mode) return ok_status();
    if (S_ISDIR(*mode) && arriving_folders_.count(path) != 0) {
      GRIX_TRY_ASSIGN(UniqueFd folder, open_folders(target_, path, false, "cannot move aside " + zip::quote_entry_name(path)));
      GRIX_TRY_ASSIGN(std::vector<std::string> names, folder_names(folder.get()));
      for (const std::string& name : names) GRIX_TRY_STATUS(displace(path + "/" + name));
      return ok_status();
    }
    return move_aside(parent->get(), parent_path, leaf, path, /*refuse_folder=*/false);
  }

  Status install_file(const std::string& path) {
    const Subject subject = "cannot restore " + zip::quote_entry_name(path);
    if (safe_relative_path(path) != path) return make_error(subject + ": not a safe relative path");
    const auto [parent_path, leaf_view] = split_parent(path);
    const std::string leaf(leaf_view);
    GRIX_TRY_ASSIGN(UniqueFd from, open_folders(arriving_, parent_path, false, subject));
    // The plan made every folder the file needs.
    GRIX_TRY_ASSIGN(UniqueFd to, open_folders(target_, parent_path, false, subject));
    GRIX_TRY_STATUS(move_aside(to.get(), parent_path, leaf, path, /*refuse_folder=*/true));
    if (::renameat(from.get(), leaf.c_str(), to.get(), leaf.c_str()) != 0) return os_error();
    changed_.insert(std::string(parent_path));
    return fault_point(fault_, "installed");
  }

  // The target folders that changed, for syncing: the root, the new folders' parents and the
  // folders where files came or went.
  std::vector<std::string> changed_folders() const {
    std::unordered_set<std::string> folders = changed_;
    folders.insert("");
    for (const std::string& folder : plan_.created_folders) folders.insert(std::string(split_parent(folder).first));
    return {folders.begin(), folders.end()};
  }

  int arriving_;
  int replaced_;
  int target_;
  const InstallPlan& plan_;
  const FaultHook& fault_;
  std::unordered_set<std::string> files_;
  std::unordered_set<std::string> arriving_folders_;
  std::unordered_set<std::string> changed_;
};

// Takes back an install: see undo_install. Keeps going past a failing step and returns the first
// failure's text.
class InstallUndo {
 public:
  InstallUndo(int arriving_fd, int replaced_fd, int target_fd)
      : arriving_(arriving_fd), replaced_(replaced_fd), target_(target_fd) {}

  Status run(const InstallPlan& plan) {
    // The arriving files that are in place go back to the staging folder...
    for (auto file = plan.files.rbegin(); file != plan.files.rend(); ++file) note(return_to_arriving(*file));
    // ...then everything moved aside comes back...
    note(put_back(""));
    // ...and the folders the install made go again.
    for (auto folder = plan.created_folders.rbegin(); folder != plan.created_folders.rend(); ++folder) {
      note(remove_created_folder(*folder));
    }
    touched_.insert("");
    for (const std::string& folder : touched_) {
      // A folder the undo removed again needs no sync (its parent's is enough).
      if (std::optional<UniqueFd> there = existing_folder(target_, folder); there && ::fsync(there->get()) != 0) {
        note(os_error());
      }
    }
    return first_failure_ ? Status(*first_failure_) : ok_status();
  }

 private:
  void note(const Status& status) {
    if (!status.ok() && !first_failure_) first_failure_ = status.error();
  }

  Status return_to_arriving(const std::string& path) {
    const auto [parent_path, leaf_view] = split_parent(path);
    const std::string leaf(leaf_view);
    std::optional<UniqueFd> from = existing_folder(target_, parent_path);
    if (!from) return ok_status();  // its folder never came: neither did the file
    GRIX_TRY_ASSIGN(UniqueFd to, open_folders(arriving_, parent_path, false, undo_subject(path)));
    GRIX_TRY_ASSIGN(std::optional<mode_t> waiting, entry_mode(to.get(), leaf));
    if (waiting) return ok_status();  // still staged: never installed
    GRIX_TRY_ASSIGN(std::optional<mode_t> installed, entry_mode(from->get(), leaf));
    if (!installed) return ok_status();
    if (::renameat(from->get(), leaf.c_str(), to.get(), leaf.c_str()) != 0) return os_error();
    touched_.insert(std::string(parent_path));
    return ok_status();
  }

  // Moves every entry below `relative` of the replaced folder back to the target: into an empty
  // place, or over what is there; into a folder that is there on both sides, entry by entry.
  Status put_back(const std::string& relative) {
    GRIX_TRY_ASSIGN(UniqueFd from, open_folders(replaced_, relative, false, undo_subject(relative)));
    GRIX_TRY_ASSIGN(UniqueFd to, open_folders(target_, relative, false, undo_subject(relative)));
    GRIX_TRY_ASSIGN(std::vector<std::string> names, folder_names(from.get()));
    for (const std::string& name : names) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      GRIX_TRY_ASSIGN(std::optional<mode_t> kept, entry_mode(from.get(), name));
      GRIX_TRY_ASSIGN(std::optional<mode_t> there, entry_mode(to.get(), name));
      if (kept && there && S_ISDIR(*kept) && S_ISDIR(*there)) {
        note(put_back(path));
        continue;
      }
      if (::renameat(from.get(), name.c_str(), to.get(), name.c_str()) != 0) {
        note(os_error());
        continue;
      }
      touched_.insert(relative);
    }
    return ok_status();
  }

  Status remove_created_folder(const std::string& folder) {
    const auto [parent_path, leaf_view] = split_parent(folder);
    const std::string leaf(leaf_view);
    std::optional<UniqueFd> parent = existing_folder(target_, parent_path);
    if (!parent) return ok_status();
    if (::unlinkat(parent->get(), leaf.c_str(), AT_REMOVEDIR) != 0) {
      // Not there, or not empty (then not only ours): left as it is.
      if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) return ok_status();
      return os_error();
    }
    touched_.insert(std::string(parent_path));
    return ok_status();
  }

  static Subject undo_subject(std::string_view path) {
    return "cannot undo the restore of " + zip::quote_entry_name(path);
  }

  int arriving_;
  int replaced_;
  int target_;
  std::unordered_set<std::string> touched_;
  std::optional<Error> first_failure_;
};

struct InstallRoots {
  UniqueFd arriving;
  UniqueFd replaced;
  UniqueFd target;
};

Result<InstallRoots> open_install_roots(const InstallFolders& folders) {
  InstallRoots roots;
  GRIX_TRY_ASSIGN(roots.arriving, open_root(folders.arriving));
  GRIX_TRY_ASSIGN(roots.replaced, open_root(folders.replaced));
  GRIX_TRY_ASSIGN(roots.target, open_root(folders.target));
  return roots;
}

}  // namespace

Result<InstallPlan> plan_install(const ExtractedArchive& extracted, const std::filesystem::path& target_root) {
  GRIX_TRY_ASSIGN(UniqueFd target, open_root(target_root));
  InstallPlan plan;
  plan.files = extracted.files;
  for (const std::string& folder : extracted.directories) {
    if (!existing_folder(target.get(), folder)) plan.created_folders.push_back(folder);
  }
  return plan;
}

Status install_planned(const InstallFolders& folders, const InstallPlan& plan,
                       const std::vector<std::string>& displaced, const FaultHook& fault) {
  GRIX_TRY_ASSIGN(InstallRoots roots, open_install_roots(folders));
  return PlannedInstall(roots.arriving.get(), roots.replaced.get(), roots.target.get(), plan, fault).run(displaced);
}

Status undo_install(const InstallFolders& folders, const InstallPlan& plan) {
  GRIX_TRY_ASSIGN(InstallRoots roots, open_install_roots(folders));
  return InstallUndo(roots.arriving.get(), roots.replaced.get(), roots.target.get()).run(plan);
}

}  // namespace grix::archive
