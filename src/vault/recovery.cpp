/*
 * Seals the vault key under a key derived from a word phrase, stores the result in two
 * `vault_meta` rows, and opens it again from the words. Making and storing are separate steps, so
 * a caller can put the two writes inside a transaction of its own; `store_recovery_blob` joins
 * them with one it opens itself. For the way back, the results of `load_recovery_blob` and
 * `load_recovery_salt` fit `unwrap_vault_key`, where the presence of a salt chooses the key
 * derivation.
 */
#include "vault/recovery.h"

#include "crypto/cipher.h"
#include "crypto/random.h"

namespace grix::vault {
namespace {

constexpr const char* kSelectMeta = "SELECT value FROM vault_meta WHERE key = ?1";
constexpr const char* kUpsertMeta = "INSERT OR REPLACE INTO vault_meta (key, value) VALUES (?1, ?2)";

}  // namespace

crypto::Key32 derive_recovery_key(const crypto::RecoveryPhrase& phrase, crypto::SaltView salt,
                                  const crypto::KdfParams& kdf) {
  crypto::SecretBytes text = phrase.canonical_text();
  return crypto::derive_master_key(text.text(), salt, kdf);
}

Result<RecoveryMaterial> make_recovery_material(crypto::KeyView vault_key, const crypto::RecoveryPhrase& phrase,
                                                const crypto::KdfParams& kdf) {
  Bytes salt = crypto::random_bytes(crypto::kSaltSize);
  // The derivation below views exactly `kSaltSize` bytes, so a result of another length from the
  // generator has to stop here.
  if (salt.size() != crypto::kSaltSize) return make_error("failed to generate recovery salt");
  crypto::Key32 key = derive_recovery_key(phrase, crypto::SaltView(salt.data(), crypto::kSaltSize), kdf);
  auto blob = crypto::encrypt_data(key.span(), vault_key);
  if (!blob.ok()) return make_error("Recovery encryption failed: " + blob.message());
  return RecoveryMaterial{std::move(salt), std::move(blob).value()};
}

Status write_recovery_material(db::Connection& conn, const RecoveryMaterial& material) {
  GRIX_TRY_STATUS(conn.execute(kUpsertMeta, "recovery_salt", material.salt));
  GRIX_TRY_STATUS(conn.execute(kUpsertMeta, "recovery_blob", material.blob));
  return ok_status();
}

Result<crypto::RecoveryPhrase> new_recovery_phrase() {
  crypto::SecretBytes entropy(crypto::random_bytes(32));
  auto phrase = crypto::RecoveryPhrase::from_entropy(entropy.view());
  if (!phrase.ok()) return make_error("Mnemonic generation failed: " + phrase.message());
  return phrase;
}

Result<std::vector<std::string>> store_recovery_blob(db::Connection& conn, crypto::KeyView vault_key,
                                                     const crypto::RecoveryPhrase& phrase,
                                                     const crypto::KdfParams& kdf) {
  std::vector<std::string> words = phrase.words();
  // Key derivation and sealing finish before the transaction opens, so a failure there touches no
  // row and the slow work holds no write lock.
  GRIX_TRY_ASSIGN(RecoveryMaterial material, make_recovery_material(vault_key, phrase, kdf));
  GRIX_TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  GRIX_TRY_STATUS(write_recovery_material(conn, material));
  GRIX_TRY_STATUS(tx.commit());
  return words;
}

Result<std::vector<std::string>> generate_recovery_phrase(db::Connection& conn, crypto::KeyView vault_key,
                                                          const crypto::KdfParams& kdf) {
  GRIX_TRY_ASSIGN(crypto::RecoveryPhrase phrase, new_recovery_phrase());
  return store_recovery_blob(conn, vault_key, phrase, kdf);
}

Result<crypto::Key32> unwrap_vault_key(ByteView blob, const crypto::RecoveryPhrase& phrase,
                                       const std::optional<Bytes>& salt, const crypto::KdfParams& kdf) {
  crypto::Key32 key;
  if (salt && salt->size() == crypto::kSaltSize) {
    key = derive_recovery_key(phrase, crypto::SaltView(salt->data(), crypto::kSaltSize), kdf);
  } else if (salt) {
    return make_error("invalid recovery salt length");
  } else {
    // Legacy material: half of the 64-byte seed is the input, and changing the slice or the label
    // would make old blobs unreadable.
    crypto::SecretArray<64> seed = phrase.seed();
    key = crypto::derive_subkey(crypto::KeyView(seed.data(), 32), crypto::kRecoveryKeyLabel);
  }
  auto plain = crypto::decrypt_data(key.span(), blob);
  // Wrong words and a damaged blob both show up as a failed decryption, hence one text for the
  // two.
  if (!plain.ok()) return make_error(std::string(kBadRecoveryWordsText));
  crypto::SecretBytes vault_key(std::move(plain).value());
  if (vault_key.size() != 32) return make_error("Invalid vault key length");
  return crypto::Key32(std::span<const std::uint8_t, 32>(vault_key.data(), 32));
}

Result<Bytes> load_recovery_blob(db::Connection& conn) {
  auto no_key = [] { return make_error(std::string(kNoRecoveryKeyText)); };
  auto stmt = conn.prepare(kSelectMeta);
  // Database errors and a missing row give the same answer here, unlike in `load_recovery_salt`.
  if (!stmt.ok() || !stmt->bind_all("recovery_blob").ok() || !stmt->step_row().ok()) return no_key();
  auto blob = stmt->get_blob(0);
  if (!blob.ok()) return no_key();
  return std::move(blob).value();
}

Result<std::optional<Bytes>> load_recovery_salt(db::Connection& conn) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(kSelectMeta));
  GRIX_TRY_STATUS(stmt.bind_all("recovery_salt"));
  GRIX_TRY_ASSIGN(bool has_row, stmt.step());
  // An absent row selects the legacy derivation in `unwrap_vault_key`, so a database error has to
  // be returned as an error and not as "no salt": correct words would then give the wrong key and
  // look invalid.
  if (!has_row) return std::optional<Bytes>();
  GRIX_TRY_ASSIGN(Bytes salt, stmt.get_blob(0));
  if (salt.size() != crypto::kSaltSize) return make_error("invalid recovery salt length");
  return std::optional<Bytes>(std::move(salt));
}

}  // namespace grix::vault
