#include "vault/creation.h"

#include <system_error>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "platform/os_error.h"
#include "util/file_io.h"
#include "vault/database.h"
#include "vault/mac.h"
#include "vault/organization.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

Status make_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  return ok_status();
}

// Everything after "grix.db" exists; the caller cleans up on failure.
Status fill_new_vault(std::string_view password, const std::filesystem::path& dir, const Env& env) {
  crypto::KeySet keys;
  {
    GRIX_TRY_ASSIGN(db::Connection conn, create_database(database_path(dir)));
    Bytes salt = crypto::random_bytes(crypto::kSaltSize);
    {
      crypto::Key32 master = derive_master_key(password, crypto::SaltView(salt.data(), crypto::kSaltSize), env.kdf);
      keys = crypto::derive_key_set(master.span());
    }
    GRIX_TRY_STATUS(conn.execute("INSERT INTO vault_meta (key, value) VALUES (?1, ?2)", "argon2_salt", salt));
    auto marker = crypto::encrypt_data(keys.vault_key(), as_bytes("grix-v1"));
    if (!marker.ok()) return make_error("version encryption failed: " + marker.message());
    GRIX_TRY_STATUS(conn.execute("INSERT INTO vault_meta (key, value) VALUES (?1, ?2)", "version", *marker));
    GRIX_TRY_STATUS(conn.execute("INSERT OR IGNORE INTO rate_limit (id, fail_count, last_attempt) VALUES (1, 0, 0)"));
    GRIX_TRY_STATUS(create_default_folders(dir, keys));
  }  // the connection closes before the MAC reads the finished file
  return write_database_mac(dir, keys.integrity_key());
}

}  // namespace

Status initialize_vault(std::string_view password, const std::filesystem::path& dir, const Env& env) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(database_path(dir), ec))) {
    return make_error("vault already exists at this path");
  }
  GRIX_TRY_STATUS(make_directories(dir));
  GRIX_TRY_STATUS(make_directories(blobs_dir(dir)));
  Status filled = fill_new_vault(password, dir, env);
  if (!filled.ok()) {
    // A half-made database would make every later attempt fail with "vault already exists".
    (void)remove_file_if_exists(database_path(dir));
    (void)remove_file_if_exists(mac_path(dir));
    (void)remove_file_if_exists(dir / (std::string(kDatabaseFile) + "-journal"));
  }
  return filled;
}

Status create_default_folders(const std::filesystem::path& dir, const crypto::KeySet& keys) {
  for (const char* name : {"Personal", "Work", "Archive"}) {
    GRIX_TRY_STATUS(insert_folder(name, std::nullopt, dir, keys));
  }
  return ok_status();
}

Result<std::string> insert_folder(std::string_view name, const std::optional<std::string>& parent_id,
                                  const std::filesystem::path& dir, const crypto::KeySet& keys) {
  return insert_tree_folder(FolderTable::kNoteFolders, name, parent_id, dir, keys);
}

}  // namespace grix::vault
