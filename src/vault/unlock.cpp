/*
 * Turns a password into the vault's key set in a fixed order of gates, all on one database
 * connection. The attempt gate runs before the costly key derivation, the version marker proves
 * the derived keys, and only then is the integrity key used for the database MAC. Each step
 * returns early on failure, so the attempt counter is reset only at the very end.
 */
#include "vault/unlock.h"

#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "util/file_io.h"
#include "vault/database.h"
#include "vault/limiter.h"
#include "vault/mac.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

Result<Bytes> read_meta(db::Connection& conn, const char* sql) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(sql));
  GRIX_TRY_STATUS(stmt.step_row());
  return stmt.get_blob(0);
}

}  // namespace

Result<crypto::KeySet> unlock_with_password(std::string_view password, const std::filesystem::path& dir,
                                            const Env& env) {
  GRIX_TRY_ASSIGN(db::Connection conn, open_database(database_path(dir)));
  GRIX_TRY_STATUS(check_rate_limit(conn, AttemptForm::kPassword, env.now_ms()));

  GRIX_TRY_ASSIGN(Bytes salt, read_meta(conn, "SELECT value FROM vault_meta WHERE key = 'argon2_salt'"));
  // The view below spans kSaltSize bytes whatever was read, so a shorter stored value would be
  // read past its end.
  if (salt.size() != crypto::kSaltSize) return make_error("invalid salt length");
  // Declared outside the block so that the key set outlives the master key, which goes out of
  // scope once the set is derived.
  crypto::KeySet keys;
  {
    crypto::Key32 master = derive_master_key(password, crypto::SaltView(salt.data(), crypto::kSaltSize), env.kdf);
    keys = crypto::derive_key_set(master.span());
  }

  GRIX_TRY_ASSIGN(Bytes marker, read_meta(conn, "SELECT value FROM vault_meta WHERE key = 'version'"));
  if (auto plain = crypto::decrypt_data(keys.vault_key(), marker); !plain.ok()) {
    // If the attempt cannot be recorded, that error is returned instead of the invalid-password
    // text.
    GRIX_TRY_STATUS(record_failed_attempt(conn, env.now_ms()));
    return make_error(std::string(kInvalidPasswordText));
  }

  // Has to follow the marker check: a wrong password gives a different integrity key, and its MAC
  // mismatch would look like a changed database.
  GRIX_TRY_ASSIGN(crypto::Mac computed, compute_database_mac(dir, keys.integrity_key()));
  if (!crypto::mac_equal(computed, read_stored_mac(dir))) {
    GRIX_TRY_ASSIGN(std::string integrity, run_integrity_check(conn));
    if (integrity != "ok") return make_error(std::string(kTamperedText));
    GRIX_TRY_STATUS(store_database_mac(dir, computed));
  }
  // Not reached when the integrity check fails, so earlier failed attempts still count then. A
  // failed reset also fails the unlock, although the password was right.
  GRIX_TRY_STATUS(reset_rate_limit(conn));
  return keys;
}

}  // namespace grix::vault
