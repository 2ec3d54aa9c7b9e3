// Recovery material: the vault key sealed under a key derived from a 24-word phrase, kept in the
// `vault_meta` rows "recovery_salt" (16 bytes) and "recovery_blob" (60 bytes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crypto/bip39.h"
#include "crypto/kdf.h"
#include "db/sqlite.h"
#include "util/result.h"

namespace grix::vault {

inline constexpr std::string_view kNoRecoveryKeyText = "No recovery key found for this vault";
inline constexpr std::string_view kBadRecoveryWordsText = "Invalid recovery words or corrupted recovery data";

// The two rows of recovery material, made but not yet stored.
struct RecoveryMaterial {
  Bytes salt;  // 16 bytes
  Bytes blob;  // the vault key sealed under the phrase key: 60 bytes
};

// Seals `vault_key` under the key of `phrase` and a new random salt.
Result<RecoveryMaterial> make_recovery_material(crypto::KeyView vault_key, const crypto::RecoveryPhrase& phrase,
                                                const crypto::KdfParams& kdf = crypto::KdfParams::standard());

// Writes both rows, replacing earlier material. Runs no transaction of its own: the caller keeps the
// two writes together (store_recovery_blob does; the password change writes them inside its own).
Status write_recovery_material(db::Connection& conn, const RecoveryMaterial& material);

// 32 random bytes as a 24-word phrase.
Result<crypto::RecoveryPhrase> new_recovery_phrase();

// Makes a new 24-word phrase from 32 random bytes, stores material for it and returns its words.
Result<std::vector<std::string>> generate_recovery_phrase(db::Connection& conn, crypto::KeyView vault_key,
                                                          const crypto::KdfParams& kdf = crypto::KdfParams::standard());

// Stores salted material for `phrase` (a new salt each time) and returns the phrase's words. The
// two rows are written in one transaction: a failure leaves the old or the new material whole.
Result<std::vector<std::string>> store_recovery_blob(db::Connection& conn, crypto::KeyView vault_key,
                                                     const crypto::RecoveryPhrase& phrase,
                                                     const crypto::KdfParams& kdf = crypto::KdfParams::standard());

// Argon2id (the password parameters) over the phrase's canonical text with `salt`.
crypto::Key32 derive_recovery_key(const crypto::RecoveryPhrase& phrase, crypto::SaltView salt,
                                  const crypto::KdfParams& kdf = crypto::KdfParams::standard());

// Unwraps the 32-byte vault key. Without a salt (legacy material) the phrase key is the HKDF
// expand of the first 32 bytes of the phrase's BIP-39 seed with the label "grix-recovery-v1".
Result<crypto::Key32> unwrap_vault_key(ByteView blob, const crypto::RecoveryPhrase& phrase,
                                       const std::optional<Bytes>& salt,
                                       const crypto::KdfParams& kdf = crypto::KdfParams::standard());

// The "recovery_blob" value, or "No recovery key found for this vault".
Result<Bytes> load_recovery_blob(db::Connection& conn);

// The 16-byte "recovery_salt", none when the row is absent (legacy material),
// "invalid recovery salt length" for another length, or the database's error.
Result<std::optional<Bytes>> load_recovery_salt(db::Connection& conn);

}  // namespace grix::vault
