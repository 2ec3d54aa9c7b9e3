/*
 * Loads and saves a vault folder's settings, passing bytes between disk, the per-user protection
 * and the JSON record code. Reading tries the protected file, then the plain legacy one, which it
 * converts through the same write function, and otherwise returns defaults.
 */
#include "settings/settings_file.h"

#include <sys/stat.h>

#include "util/file_io.h"
#include "util/utf8.h"
#include "vault/blob_files.h"
#include "vault/paths.h"

namespace grix::settings {
namespace {

// Looked at without following a link: a link there is not read through, but refused as the
// settings file (vault/blob_files.h).
bool metadata_readable(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<AppSettings> read_settings_file(const fs::path& dir, const platform::DataProtection& protection) {
  const fs::path protected_path = dir / vault::kSettingsFile;
  if (metadata_readable(protected_path)) {
    // Once the protected file is found, errors return instead of falling through, so neither
    // defaults nor legacy content stand in for a file that cannot be opened.
    GRIX_TRY_ASSIGN(Bytes stored, vault::read_file_inside(dir, protected_path));
    GRIX_TRY_ASSIGN(Bytes plain, protection.unprotect(stored));
    return parse_app_settings(as_text(plain));
  }

  const fs::path legacy_path = dir / vault::kLegacySettingsFile;
  if (metadata_readable(legacy_path)) {
    GRIX_TRY_ASSIGN(Bytes content, vault::read_file_inside(dir, legacy_path));
    const std::string_view text = as_text(content);
    if (!is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
    GRIX_TRY_ASSIGN(AppSettings settings, parse_app_settings(text));
    // Must succeed before the legacy file is removed; in the other order a failed write would lose
    // the only copy.
    GRIX_TRY_STATUS(write_settings_file(dir, settings, protection));
    (void)remove_file_if_exists(legacy_path);  // "settings.dat" wins from now on either way
    return settings;
  }

  return AppSettings{};
}

Status write_settings_file(const fs::path& dir, const AppSettings& settings, const platform::DataProtection& protection) {
  const std::string text = serialize_app_settings(settings);
  GRIX_TRY_ASSIGN(Bytes sealed, protection.protect(as_bytes(text)));
  return write_file_atomic(dir / vault::kSettingsFile, sealed);
}

}  // namespace grix::settings
