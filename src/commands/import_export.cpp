#include "commands/import_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "commands/settings_file.h"
#include "commands/settings_record.h"
#include "crypto/random.h"
#include "platform/os_error.h"
#include "util/file_io.h"
#include "util/user_files.h"
#include "util/utf8.h"
#include "vault/blob_files.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsEntry = "settings.json";
constexpr std::string_view kStagingPrefix = ".grix-import-";
// What SQLite may keep beside "grix.db"; stale once another database replaces it.
constexpr std::array<std::string_view, 3> kDatabaseCompanions = {"-journal", "-wal", "-shm"};

// A folder that is removed with everything in it (links unlinked, never followed) when it goes
// out of scope.
class ScopedFolder {
 public:
  explicit ScopedFolder(fs::path path) : path_(std::move(path)) {}
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  ~ScopedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Status make_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return make_error(platform::last_os_error_text());
  return ok_status();
}

Status ensure_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  return ok_status();
}

bool contains(const std::vector<std::string>& files, std::string_view path) {
  return std::find(files.begin(), files.end(), path) != files.end();
}

void erase(std::vector<std::string>& files, std::string_view path) {
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

// The settings an archive brings in the staging folder: "settings.json" (plain JSON), else a
// "settings.dat" that this user's protection can open. Nothing when neither is there or readable.
std::optional<AppSettings> arriving_settings(const fs::path& staging, const std::vector<std::string>& files,
                                             const platform::DataProtection& protection) {
  if (contains(files, kSettingsEntry)) {
    auto text = read_file(staging / kSettingsEntry);
    if (!text.ok() || !is_valid_utf8(as_text(*text))) return std::nullopt;
    auto settings = parse_app_settings(as_text(*text));
    if (!settings.ok()) return std::nullopt;
    return std::move(settings).value();
  }
  if (contains(files, vault::kSettingsFile)) {
    auto settings = read_settings_file(staging, protection);
    if (!settings.ok()) return std::nullopt;
    return std::move(settings).value();
  }
  return std::nullopt;
}

// Turns the arriving settings into this user's "settings.dat" in the staging folder, or, when
// there are none that can be read and stored, takes every settings file out of the restore so
// that the vault keeps its own.
void convert_arriving_settings(const fs::path& staging, std::vector<std::string>& files,
                               const platform::DataProtection& protection) {
  std::optional<AppSettings> settings = arriving_settings(staging, files, protection);
  erase(files, kSettingsEntry);
  erase(files, vault::kSettingsFile);
  if (settings && write_settings_file(staging, *settings, protection).ok()) {
    files.emplace_back(vault::kSettingsFile);
  }
}

// Companion files of the old database that a restored "grix.db" makes stale.
std::vector<std::string> stale_database_companions(const std::vector<std::string>& files) {
  std::vector<std::string> stale;
  if (!contains(files, vault::kDatabaseFile)) return stale;
  for (std::string_view suffix : kDatabaseCompanions) {
    std::string name = std::string(vault::kDatabaseFile) + std::string(suffix);
    if (!contains(files, name)) stale.push_back(std::move(name));
  }
  return stale;
}

}  // namespace

Status export_vault(const std::string& dest_path, const app::AppState& state, archive::ZipWriterOptions options) {
  GRIX_TRY_ASSIGN(fs::path dir, app::current_vault_path(state));
  GRIX_TRY_ASSIGN(const fs::path destination, user_path(dest_path));
  GRIX_TRY_STATUS(refuse_destination_in_vault(destination, dir));
  if (!options.modified_at) options.modified_at = state.clock().wall_now();
  // A link inside the vault would carry files from elsewhere into the backup.
  for (std::string_view name : {vault::kDatabaseFile, vault::kMacFile, vault::kSearchIndexFile, vault::kBlobsDir}) {
    GRIX_TRY_STATUS(vault::refuse_links_inside(dir, dir / name));
  }
  GRIX_TRY_ASSIGN(auto writer, archive::ZipWriter::create(destination, options));
  GRIX_TRY_STATUS(writer->add_file(vault::database_path(dir), vault::kDatabaseFile));
  GRIX_TRY_STATUS(writer->add_file(vault::mac_path(dir), vault::kMacFile));
  if (auto settings = read_settings_file(dir, settings_protection(state)); settings.ok()) {
    GRIX_TRY_STATUS(writer->add_bytes(kSettingsEntry, to_bytes(serialize_app_settings(*settings))));
  }
  GRIX_TRY_STATUS(writer->add_file(dir / vault::kSearchIndexFile, vault::kSearchIndexFile));
  GRIX_TRY_STATUS(writer->add_tree(vault::blobs_dir(dir), vault::kBlobsDir));
  // Reads the archive back before it replaces anything: a backup that does not restore fails here.
  GRIX_TRY_STATUS(writer->finish());

  // The backup exists; recording its time is a courtesy that must not turn it into a failure.
  if (auto settings = load_app_settings(state); settings.ok()) {
    settings->last_backup_at = app::unix_now(state);
    (void)store_app_settings(state, *settings);
  }
  return ok_status();
}

Status import_vault(const std::string& zip_path, app::AppState& state, archive::ExtractOptions options) {
  GRIX_TRY_ASSIGN(fs::path dir, app::current_vault_path(state));
  GRIX_TRY_ASSIGN(const fs::path source, user_path(zip_path));
  GRIX_TRY_ASSIGN(archive::ZipReader reader, archive::ZipReader::open_file(source));

  // The staging folder lies inside the vault folder: on the same file system, so that moving the
  // verified files into place is a rename that cannot run out of space.
  GRIX_TRY_STATUS(ensure_folder(dir));
  const ScopedFolder staging(dir / (std::string(kStagingPrefix) + crypto::new_uuid_v4()));
  GRIX_TRY_STATUS(make_private_folder(staging.path()));
  const fs::path arriving = staging.path() / "new";
  const fs::path replaced = staging.path() / "old";
  GRIX_TRY_STATUS(make_private_folder(arriving));
  GRIX_TRY_STATUS(make_private_folder(replaced));

  GRIX_TRY_ASSIGN(archive::ExtractedArchive extracted, archive::extract_archive(reader, arriving, options));
  convert_arriving_settings(arriving, extracted.files, settings_protection(state));
  GRIX_TRY_STATUS(archive::install_extracted_or_undo(arriving, extracted, dir, replaced,
                                                      stale_database_companions(extracted.files)));
  // The keys belong to the vault that was just replaced.
  state.clear_session_keys();
  return ok_status();
}

void register_vault_archive_commands(ipc::Dispatcher& dispatcher) {
  dispatcher.bind("export_vault", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    return ipc::Reply::from_status(export_vault(args.take_text("destPath"), ctx.state));
  });
  dispatcher.bind("import_vault", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    return ipc::Reply::from_status(import_vault(args.take_text("zipPath"), ctx.state));
  });
}

}  // namespace grix::commands
