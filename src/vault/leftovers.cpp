#include "vault/leftovers.h"

#include <system_error>

#include "util/os_error.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

// ".<name>.tmp-<uuid>": the temporary file of a save (util/replacement_file.h) on a file system
// without unnamed files, or of one stopped just as its unnamed file was being put in place.
bool is_temp_file_name(std::string_view name) {
  constexpr std::string_view kMarker = ".tmp-";
  if (name.size() < 2 + kMarker.size() + 36 || name.front() != '.') return false;
  const std::string_view stem = name.substr(0, name.size() - 36 - kMarker.size());
  return stem.size() > 1 && is_prefixed_id(name.substr(stem.size()), kMarker);
}

enum class Kind { kFile, kFolder };

// Removes `path` when it is (without following a link) a regular file or a real folder of the
// expected kind; anything else stays.
void remove_entry(const fs::path& path, Kind kind, const Report& report) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return;
  if (kind == Kind::kFile && fs::is_regular_file(status)) {
    fs::remove(path, ec);
  } else if (kind == Kind::kFolder && fs::is_directory(status)) {
    fs::remove_all(path, ec);  // removes links inside, never what they point at
  } else {
    return;
  }
  if (ec && report) report("Failed to remove " + path.string() + ": " + os_error_text(ec.value()));
}

// Calls `visit` with the name of each entry of `folder` (none when it cannot be listed).
template <class Visit>
void for_each_name(const fs::path& folder, Visit visit) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) return;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  for (const std::string& name : names) visit(name);
}

}  // namespace

std::string creation_staging_name(const fs::path& dir, std::string_view id) {
  return std::string(kCreationStagingPrefix) + dir.filename().string() + "-" + std::string(id);
}

void remove_creation_leftovers(const fs::path& dir, const Report& report) {
  const std::string prefix = creation_staging_name(dir, "");
  for_each_name(dir.parent_path(), [&](const std::string& name) {
    if (is_prefixed_id(name, prefix)) remove_entry(dir.parent_path() / name, Kind::kFolder, report);
  });
}

void remove_leftovers(const fs::path& dir, const Report& report) {
  for_each_name(dir, [&](const std::string& name) {
    if (is_prefixed_id(name, kRestoreStagingPrefix)) {
      remove_entry(dir / name, Kind::kFolder, report);
    } else if (is_prefixed_id(name, kRekeyIndexPrefix) || is_temp_file_name(name)) {
      remove_entry(dir / name, Kind::kFile, report);
    }
  });
  // Earlier versions saved note and template bodies over the old file in "blobs"; now every blob
  // file is created whole, and one cut off by a kill has no row (vault/unused_blobs.h).
  for_each_name(blobs_dir(dir), [&](const std::string& name) {
    if (is_temp_file_name(name)) remove_entry(blobs_dir(dir) / name, Kind::kFile, report);
  });
  remove_creation_leftovers(dir, report);
}

}  // namespace grix::vault
