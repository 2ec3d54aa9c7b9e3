// The settings file of a vault folder: "settings.dat", the settings JSON protected for this user
// (platform/data_protection.h), and the one-time migration of the older plain "settings.json".
// Reading and writing need the vault folder only, never the vault keys.
#pragma once

#include <filesystem>

#include "platform/data_protection.h"
#include "settings/settings_record.h"
#include "util/result.h"

namespace grix::settings {

namespace fs = std::filesystem;

// The settings of the vault folder `dir`:
// 1. When "settings.dat" exists (its metadata can be read; a folder of that name counts): its bytes,
//    unprotected, read as JSON by the record's rules. "settings.json" is not looked at.
// 2. Else, when "settings.json" exists: its text (which must be UTF-8, else "stream did not contain
//    valid UTF-8"), read as JSON; the record is then written as "settings.dat" and "settings.json"
//    removed (a failed removal is ignored; a failed read or write leaves it for the next read).
// 3. Else the default record; nothing is written.
// Errors: the OS error text, the unprotection's text, the JSON reader's text with line and column,
// or "settings.dat in the vault folder is a symbolic link" (likewise "settings.json"): a link is
// never read through. A failed read changes no file.
Result<AppSettings> read_settings_file(const fs::path& dir, const platform::DataProtection& protection);

// Replaces "settings.dat" in `dir` with the protected compact JSON of `settings`: written to a
// temporary file, synced, renamed over the old one, so a crash leaves the old or the new settings
// (and a link there is replaced, never written through).
// "settings.json" is not touched. Errors: the protection's text or the OS error text.
Status write_settings_file(const fs::path& dir, const AppSettings& settings, const platform::DataProtection& protection);

}  // namespace grix::settings
