#include "vault/blob_files.h"

#include <system_error>

#include "vault/paths.h"

namespace grix::vault {

Result<std::filesystem::path> checked_blob_path(const std::filesystem::path& dir, std::string_view blob_id) {
  if (!is_safe_id(blob_id)) return make_error(std::string(kInvalidIdText));
  return blob_path(dir, blob_id);
}

Result<std::filesystem::path> checked_revision_dir(const std::filesystem::path& dir, std::string_view note_id) {
  if (!is_safe_id(note_id)) return make_error(std::string(kInvalidIdText));
  return revision_dir(dir, note_id);
}

Result<std::filesystem::path> checked_revision_path(const std::filesystem::path& dir, std::string_view note_id,
                                                    std::string_view blob_id) {
  if (!is_safe_id(note_id) || !is_safe_id(blob_id)) return make_error(std::string(kInvalidIdText));
  return revision_dir(dir, note_id) / (std::string(blob_id) + ".bin");
}

bool is_missing(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace grix::vault
