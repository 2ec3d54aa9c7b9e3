/*
 * Builds and reads paths below the vault folder, with one walk for symbolic links behind both. The
 * path builders test the ids, join them to the folder, then pass the result through the walk. The
 * readers do the walk first, then open with kRefuse, which covers the last part at the moment of
 * opening.
 */
#include "vault/blob_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "util/file_io.h"
#include "vault/paths.h"

namespace grix::vault {

Status refuse_links_inside(const std::filesystem::path& dir, const std::filesystem::path& path) {
  std::filesystem::path current = dir;
  std::filesystem::path inside;
  // Compares the text of the paths without touching the disk: for "/v" and "/v/blobs/a.bin" the
  // parts are "blobs" and "a.bin", so "/v" itself is not examined.
  for (const std::filesystem::path& part : path.lexically_relative(dir)) {
    current /= part;
    inside /= part;
    // lstat describes a link itself; stat would describe its target, and the test below would
    // never match.
    struct stat st{};
    // What cannot be looked at (nothing there yet, no permission) is left to the operation itself.
    if (::lstat(current.c_str(), &st) != 0) return ok_status();
    if (S_ISLNK(st.st_mode)) return make_error(inside.generic_string() + " in the vault folder is a symbolic link");
  }
  return ok_status();
}

Result<Bytes> read_file_inside(const std::filesystem::path& dir, const std::filesystem::path& path) {
  GRIX_TRY_STATUS(refuse_links_inside(dir, path));
  return read_file(path, LastLink::kRefuse);
}

Status read_file_chunks_inside(const std::filesystem::path& dir, const std::filesystem::path& path,
                               const std::function<void(ByteView)>& sink) {
  GRIX_TRY_STATUS(refuse_links_inside(dir, path));
  return read_file_chunks(path, sink, LastLink::kRefuse);
}

namespace {

Result<std::filesystem::path> without_links(const std::filesystem::path& dir, std::filesystem::path path) {
  GRIX_TRY_STATUS(refuse_links_inside(dir, path));
  return path;
}

}  // namespace

Result<std::filesystem::path> checked_blob_path(const std::filesystem::path& dir, std::string_view blob_id) {
  if (!is_safe_id(blob_id)) return make_error(std::string(kInvalidIdText));
  return without_links(dir, blob_path(dir, blob_id));
}

Result<std::filesystem::path> checked_revision_dir(const std::filesystem::path& dir, std::string_view note_id) {
  if (!is_safe_id(note_id)) return make_error(std::string(kInvalidIdText));
  return without_links(dir, revision_dir(dir, note_id));
}

Result<std::filesystem::path> checked_revision_path(const std::filesystem::path& dir, std::string_view note_id,
                                                    std::string_view blob_id) {
  // Tested before joining, because operator/ drops the left side when the right one is absolute,
  // and ".." would climb out.
  if (!is_safe_id(note_id) || !is_safe_id(blob_id)) return make_error(std::string(kInvalidIdText));
  return without_links(dir, revision_dir(dir, note_id) / (std::string(blob_id) + ".bin"));
}

bool is_missing(const std::filesystem::path& path) {
  // Passed to get the overload that does not throw; the returned type alone tells absence from a
  // failed look.
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace grix::vault
