/*
 * Turns a password into the vault's keys in two stages: Argon2id makes the master key, then
 * HKDF-Expand makes subkeys set apart by their labels. derive_key_set goes from master key to
 * vault key and hands over to key_set_from_vault_key, which derives the other three from the vault
 * key alone. Intermediate keys sit in Key32 objects, which wipe themselves on leaving scope.
 */
#include "crypto/kdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <cstring>
#include <mutex>

#include "util/fatal.h"

namespace grix::crypto {
namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) fatal("argon2 derivation failed");
  });
}

}  // namespace

Key32 derive_master_key(std::string_view password, SaltView salt, const KdfParams& params) {
  ensure_sodium();
  SecretBytes password_copy(as_bytes(password));
  Key32 master;
  static const char kEmpty = 0;  // libsodium requires a non-null pointer, also for an empty password
  const char* message = password_copy.empty() ? &kEmpty : reinterpret_cast<const char*>(password_copy.data());
  int rc = crypto_pwhash(master.data(), master.size(), message,
                         password_copy.size(), salt.data(), params.passes, params.memory_bytes,
                         crypto_pwhash_ALG_ARGON2ID13);
  // Wiped before the result is checked, so the copy is gone even if fatal ends the program without
  // running destructors.
  password_copy.wipe();
  if (rc != 0) fatal("argon2 derivation failed");
  return master;
}

Key32 derive_subkey(KeyView key, std::string_view label) {
  Key32 out;
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
  // Skips HKDF's extract step, which suits input that is already a uniform 32-byte key. Another
  // mode would change every derived key.
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label.data()), label.size()),
      OSSL_PARAM_construct_end(),
  };
  bool ok = ctx != nullptr && EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);  // clears its copy of the key
  EVP_KDF_free(kdf);
  if (!ok) fatal("HKDF expand failed");
  return out;
}

KeySet key_set_from_vault_key(KeyView vault_key) {
  Key32 integrity = derive_subkey(vault_key, kIntegrityKeyLabel);
  Key32 index = derive_subkey(vault_key, kIndexKeyLabel);
  Key32 recovery = derive_subkey(vault_key, kRecoveryKeyLabel);
  KeySet set;
  std::uint8_t* out = set.bytes_.data();
  // The offsets must match KeySet::key_at, which reads at index * 32: integrity is slot 1 at 32,
  // index slot 2 at 64.
  std::memcpy(out, vault_key.data(), 32);
  std::memcpy(out + 32, integrity.data(), 32);
  std::memcpy(out + 64, index.data(), 32);
  std::memcpy(out + 96, recovery.data(), 32);
  return set;
}

KeySet derive_key_set(KeyView master_key) {
  Key32 vault = derive_subkey(master_key, kVaultKeyLabel);
  return key_set_from_vault_key(vault.span());
}

}  // namespace grix::crypto
