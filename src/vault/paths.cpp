/*
 * Joins fixed names and ids to a vault folder to give file paths, without touching the disk, and
 * tests the form of the ids used in them.
 */
#include "vault/paths.h"

namespace grix::vault {

fs::path vault_dir_in(const fs::path& home) { return home / "Documents" / "Grix"; }

bool is_safe_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    // Hyphens follow 8, 4, 4 and 4 digits, so the second sits at 8 + 1 + 4 = 13.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_prefixed_id(std::string_view name, std::string_view prefix) {
  // The prefix test runs first, so `substr` cannot start past the end of a shorter name.
  return name.starts_with(prefix) && is_safe_id(name.substr(prefix.size()));
}

fs::path database_path(const fs::path& dir) { return dir / kDatabaseFile; }
fs::path mac_path(const fs::path& dir) { return dir / kMacFile; }
fs::path blobs_dir(const fs::path& dir) { return dir / kBlobsDir; }

fs::path blob_path(const fs::path& dir, std::string_view id) {
  return dir / kBlobsDir / (std::string(id) + ".bin");
}

fs::path revision_dir(const fs::path& dir, std::string_view note_id) {
  return dir / kBlobsDir / kRevisionsDir / std::string(note_id);
}

}  // namespace grix::vault
