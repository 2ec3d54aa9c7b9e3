#include "commands/import_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/command_context.h"
#include "commands/interrupted.h"
#include "commands/settings.h"
#include "crypto/random.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/user_files.h"
#include "util/utf8.h"
#include "vault/blob_files.h"
#include "vault/journal.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsEntry = "settings.json";
// A restore's staging folder holds the verified files in "new", what they replace in "old", and
// the install plan in "plan.json" (written before the journal, so that a crash can be undone).
constexpr std::string_view kArrivingFolder = "new";
constexpr std::string_view kReplacedFolder = "old";
constexpr std::string_view kPlanFile = "plan.json";
// The phases of a restore's journal: moving files ("install", undone after a crash) and every
// file in place ("installed", finished after a crash).
constexpr std::string_view kInstallPhase = "install";
constexpr std::string_view kInstalledPhase = "installed";
// Everything of a vault besides the database and the settings. When the archive brings a
// database, whatever of these it does not bring belongs to the replaced vault and goes with it
// (the old database's journal files first of all, which would otherwise be applied to the new one).
constexpr std::array<std::string_view, 6> kReplacedVaultFiles = {"grix.db-journal", "grix.db-wal", "grix.db-shm",
                                                                 "grix.db.mac", "search_index.bin", "blobs"};

// A folder that is removed with everything in it (links unlinked, never followed) when it goes
// out of scope, unless kept.
class ScopedFolder {
 public:
  explicit ScopedFolder(fs::path path) : path_(std::move(path)) {}
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  ~ScopedFolder() {
    std::error_code ignored;
    if (!kept_) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

archive::InstallFolders install_folders(const fs::path& dir, const fs::path& staging) {
  return {staging / kArrivingFolder, staging / kReplacedFolder, dir};
}

Status write_plan(const fs::path& staging, const archive::InstallPlan& plan) {
  const nlohmann::ordered_json object{{"files", plan.files}, {"created_folders", plan.created_folders}};
  // Paths are valid UTF-8 (archive entry names are decoded to it).
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return write_file_atomic(staging / kPlanFile, as_bytes(text));
}

Result<archive::InstallPlan> read_plan(const fs::path& staging) {
  auto text = read_file(staging / kPlanFile);
  if (!text.ok()) return make_error("cannot undo the interrupted restore: its plan cannot be read: " + text.message());
  const nlohmann::json parsed = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
  archive::InstallPlan plan;
  const auto list = [&](const char* key, std::vector<std::string>& out) {
    if (!parsed.is_object() || !parsed.contains(key) || !parsed[key].is_array()) return false;
    for (const auto& item : parsed[key]) {
      if (!item.is_string()) return false;
      out.push_back(item.get<std::string>());
    }
    return true;
  };
  if (!list("files", plan.files) || !list("created_folders", plan.created_folders)) {
    return make_error("cannot undo the interrupted restore: its plan is damaged");
  }
  return plan;
}

Status make_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return os_error();
  return ok_status();
}

Status ensure_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return os_error(ec.value());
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
    auto settings = settings::read_settings_file(staging, protection);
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
  if (settings && settings::write_settings_file(staging, *settings, protection).ok()) {
    files.emplace_back(vault::kSettingsFile);
  }
}

// What a restore moves out of the vault besides the files it replaces: with a new database, all
// of the replaced vault that the archive does not bring; without one (an archive that is not a
// backup), nothing: its files join the vault's.
std::vector<std::string> replaced_vault_files(const std::vector<std::string>& files) {
  if (!contains(files, vault::kDatabaseFile)) return {};
  return {kReplacedVaultFiles.begin(), kReplacedVaultFiles.end()};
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
  if (auto settings = settings::read_settings_file(dir, settings_protection(state)); settings.ok()) {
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

Status import_vault(const std::string& zip_path, app::AppState& state, archive::ExtractOptions options,
                    const FaultHook& fault) {
  GRIX_TRY_ASSIGN(fs::path dir, app::current_vault_path(state));
  GRIX_TRY_ASSIGN(const fs::path source, user_path(zip_path));
  const vault::Report report = report_of(state);
  GRIX_TRY_STATUS(finish_interrupted_change(dir, report));
  GRIX_TRY_ASSIGN(archive::ZipReader reader, archive::ZipReader::open_file(source));

  // The staging folder lies inside the vault folder: on the same file system, so that moving the
  // verified files into place is a rename that cannot run out of space.
  GRIX_TRY_STATUS(ensure_folder(dir));
  const std::string staging_name = std::string(vault::kRestoreStagingPrefix) + crypto::new_uuid_v4();
  ScopedFolder staging(dir / staging_name);
  GRIX_TRY_STATUS(make_private_folder(staging.path()));
  const archive::InstallFolders folders = install_folders(dir, staging.path());
  GRIX_TRY_STATUS(make_private_folder(folders.arriving));
  GRIX_TRY_STATUS(make_private_folder(folders.replaced));

  GRIX_TRY_ASSIGN(archive::ExtractedArchive extracted, archive::extract_archive(reader, folders.arriving, options));
  convert_arriving_settings(folders.arriving, extracted.files, settings_protection(state));
  GRIX_TRY_ASSIGN(archive::InstallPlan plan, archive::plan_install(extracted, dir));
  GRIX_TRY_STATUS(write_plan(staging.path(), plan));
  GRIX_TRY_STATUS(sync_directory(staging.path()));
  GRIX_TRY_STATUS(fault_point(fault, "planned"));

  // From here on a crash is undone at the next start, until the journal says "installed".
  vault::Journal journal{std::string(vault::kRestoreOperation), std::string(kInstallPhase), staging_name, ""};
  GRIX_TRY_STATUS(vault::begin_journal(dir, journal));
  Status installed = fault_point(fault, "journaled");
  if (installed.ok()) installed = archive::install_planned(folders, plan, replaced_vault_files(extracted.files), fault);
  if (installed.ok()) {
    journal.phase = kInstalledPhase;
    installed = vault::write_journal(dir, journal);
    if (!installed.ok()) {
      // Whether the new phase reached the disk is unknown: the old one is recorded again before
      // undoing, or a crash during the undo would be taken for a finished restore.
      journal.phase = kInstallPhase;
      if (Status recorded = vault::write_journal(dir, journal); !recorded.ok()) {
        staging.keep();
        state.clear_session_keys();
        return make_error(installed.message() + " (undoing the restore failed: " + recorded.message() + ")");
      }
    }
  }
  if (!installed.ok()) {
    if (Status undone = archive::undo_install(folders, plan); !undone.ok()) {
      // The journal and the staging folder stay, so that the next unlock tries again; until then
      // the vault must not be used.
      staging.keep();
      state.clear_session_keys();
      return make_error(installed.message() + " (undoing the restore failed: " + undone.message() + ")");
    }
    if (Status removed = vault::remove_journal(dir); !removed.ok()) staging.keep();
    return installed;
  }

  // Every file is in place: the restore is done, whatever happens from here on.
  // The keys belong to the vault that was just replaced.
  state.clear_session_keys();
  // The journal goes first, then the staging folder with the replaced vault's files. A crash
  // between the two leaves a staging folder that no journal names, which the next start removes.
  Status finished = fault_point(fault, "committed");
  if (finished.ok()) finished = vault::remove_journal(dir);
  if (finished.ok()) finished = fault_point(fault, "journal-removed");
  if (!finished.ok()) {
    if (vault::journal_exists(dir)) staging.keep();  // the next start finishes the restore
    report("Failed to finish the restore: " + finished.message());
  }
  return ok_status();
}

Status finish_interrupted_restore(const fs::path& dir, const vault::Journal& journal, const vault::Report& report) {
  const fs::path staging = dir / journal.staging;
  std::error_code ec;
  if (journal.phase == kInstallPhase) {
    // The plan is written before the journal, and the staging folder removed only after it.
    if (!fs::is_directory(fs::symlink_status(staging, ec))) {
      return make_error("cannot undo the interrupted restore: its staging folder " + staging.string() + " is missing");
    }
    GRIX_TRY_ASSIGN(archive::InstallPlan plan, read_plan(staging));
    GRIX_TRY_STATUS(archive::undo_install(install_folders(dir, staging), plan));
  }
  GRIX_TRY_STATUS(vault::remove_journal(dir));
  fs::remove_all(staging, ec);
  if (ec && report) report("Failed to remove " + staging.string() + ": " + os_error_text(ec.value()));
  return ok_status();
}

void register_vault_archive_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("export_vault", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(export_vault(args.take_text("destPath"), ctx.state));
  });
  dispatcher.bind("import_vault", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(import_vault(args.take_text("zipPath"), ctx.state));
  });
}

}  // namespace grix::commands
