#include "vault/creation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "vault/database.h"
#include "vault/leftovers.h"
#include "vault/mac.h"
#include "vault/organization.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

Status make_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return os_error(ec.value());
  return ok_status();
}

Status make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return os_error();
  return ok_status();
}

// Everything a new vault holds, built in `staging`: "blobs", "grix.db" with the salt, the version
// marker, the failed-attempt row and the default folders, then "grix.db.mac"; all of it synced.
Status build_vault(std::string_view password, const fs::path& staging, const Env& env, const FaultHook& fault) {
  GRIX_TRY_STATUS(make_folder(blobs_dir(staging)));
  crypto::KeySet keys;
  {
    GRIX_TRY_ASSIGN(db::Connection conn, create_database(database_path(staging)));
    GRIX_TRY_STATUS(fault_point(fault, "database-created"));
    Bytes salt = crypto::random_bytes(crypto::kSaltSize);
    {
      crypto::Key32 master = derive_master_key(password, crypto::SaltView(salt.data(), crypto::kSaltSize), env.kdf);
      keys = crypto::derive_key_set(master.span());
    }
    GRIX_TRY_STATUS(conn.execute("INSERT INTO vault_meta (key, value) VALUES (?1, ?2)", "argon2_salt", salt));
    GRIX_TRY_STATUS(fault_point(fault, "salt-stored"));
    auto marker = crypto::encrypt_data(keys.vault_key(), as_bytes("grix-v1"));
    if (!marker.ok()) return make_error("version encryption failed: " + marker.message());
    GRIX_TRY_STATUS(conn.execute("INSERT INTO vault_meta (key, value) VALUES (?1, ?2)", "version", *marker));
    GRIX_TRY_STATUS(fault_point(fault, "version-stored"));
    GRIX_TRY_STATUS(conn.execute("INSERT OR IGNORE INTO rate_limit (id, fail_count, last_attempt) VALUES (1, 0, 0)"));
    GRIX_TRY_STATUS(fault_point(fault, "rate-limit-stored"));
    GRIX_TRY_STATUS(create_default_folders(staging, keys, fault));
  }  // the connection closes before the MAC reads the finished file
  GRIX_TRY_STATUS(write_database_mac(staging, keys.integrity_key()));
  GRIX_TRY_STATUS(fault_point(fault, "mac-written"));
  // SQLite synced the database at each commit and the MAC writer synced its file; the folders'
  // entries remain.
  GRIX_TRY_STATUS(sync_directory(blobs_dir(staging)));
  return sync_directory(staging);
}

bool is_empty_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec) && !ec;
}

// A vault folder that already holds something (but no "grix.db"): the pieces move in one by one,
// "grix.db" last, so that the vault exists only once it is whole. An existing "blobs" stays. On a
// failure the pieces already moved are taken out again.
Status move_pieces_into(const fs::path& staging, const fs::path& dir, const FaultHook& fault) {
  std::vector<fs::path> moved;
  auto move = [&](std::string_view name) -> Status {
    if (::rename((staging / name).c_str(), (dir / name).c_str()) != 0) return os_error();
    moved.push_back(dir / name);
    return ok_status();
  };
  Status status;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(blobs_dir(dir), ec))) {
    status = move(kBlobsDir);
    if (status.ok()) status = fault_point(fault, "moved-blobs");
  }
  if (status.ok()) status = move(kMacFile);
  if (status.ok()) status = fault_point(fault, "moved-mac");
  if (status.ok()) status = move(kDatabaseFile);  // from here on the vault is there, whole
  if (!status.ok()) {
    for (const fs::path& path : moved) fs::remove(path, ec);  // the empty "blobs", the MAC file
    return status;
  }
  return sync_directory(dir);
}

// Puts the finished vault in `staging` at `dir`: one rename when `dir` is missing or an empty
// folder, so that a crash leaves no vault or a whole one.
Status move_into_place(const fs::path& staging, const fs::path& dir, const FaultHook& fault) {
  GRIX_TRY_STATUS(fault_point(fault, "built"));
  std::error_code ec;
  const bool missing = !fs::exists(fs::symlink_status(dir, ec));
  if (missing || is_empty_real_folder(dir)) {
    if (::rename(staging.c_str(), dir.c_str()) != 0) return os_error();
  } else {
    GRIX_TRY_STATUS(move_pieces_into(staging, dir, fault));
  }
  return sync_directory(dir.parent_path());
}

}  // namespace

Status initialize_vault(std::string_view password, const fs::path& dir_given, const Env& env,
                        const FaultHook& fault) {
  const fs::path dir = dir_given.has_filename() ? dir_given : dir_given.parent_path();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(database_path(dir), ec))) {
    return make_error("vault already exists at this path");
  }
  remove_creation_leftovers(dir, {});
  GRIX_TRY_STATUS(make_directories(dir.parent_path()));
  const fs::path staging = dir.parent_path() / creation_staging_name(dir, crypto::new_uuid_v4());
  GRIX_TRY_STATUS(make_folder(staging));
  Status status = fault_point(fault, "staging-created");
  if (status.ok()) status = build_vault(password, staging, env, fault);
  if (status.ok()) status = move_into_place(staging, dir, fault);
  // Gone after the rename; otherwise what remains of it.
  fs::remove_all(staging, ec);
  return status;
}

Status create_default_folders(const fs::path& dir, const crypto::KeySet& keys, const FaultHook& fault) {
  for (const char* name : {"Personal", "Work", "Archive"}) {
    GRIX_TRY_STATUS(insert_folder(name, std::nullopt, dir, keys));
    GRIX_TRY_STATUS(fault_point(fault, "folder-created"));
  }
  return ok_status();
}

Result<std::string> insert_folder(std::string_view name, const std::optional<std::string>& parent_id,
                                  const fs::path& dir, const crypto::KeySet& keys) {
  return insert_tree_folder(FolderTable::kNoteFolders, name, parent_id, dir, keys);
}

}  // namespace grix::vault
