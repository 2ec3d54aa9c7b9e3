// Password-based key derivation and the vault's key set.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/secret.h"

namespace grix::crypto {

// Argon2id cost. The product always uses `standard()`; tests may pass cheaper parameters through
// the vault environment, and nothing else ever constructs them.
struct KdfParams {
  std::uint64_t passes = 3;
  std::size_t memory_bytes = std::size_t{64} * 1024 * 1024;

  static KdfParams standard() { return {}; }
  bool operator==(const KdfParams&) const = default;
};

inline constexpr std::size_t kSaltSize = 16;
using SaltView = std::span<const std::uint8_t, kSaltSize>;

// The four keys unlocked by a password: vault, integrity, index and recovery key, 32 bytes each, in
// that order. Every copy wipes its 128 bytes when destroyed.
class KeySet {
 public:
  static constexpr std::size_t kSize = 128;

  KeySet() = default;
  explicit KeySet(std::span<const std::uint8_t, kSize> bytes) : bytes_(bytes) {}

  KeyView vault_key() const { return key_at(0); }
  KeyView integrity_key() const { return key_at(1); }
  KeyView index_key() const { return key_at(2); }
  std::span<const std::uint8_t, kSize> bytes() const { return bytes_.span(); }
  void wipe() { bytes_.wipe(); }
  bool operator==(const KeySet&) const = default;

 private:
  friend KeySet key_set_from_vault_key(KeyView vault_key);
  KeyView key_at(std::size_t index) const { return KeyView(bytes_.data() + index * 32, 32); }
  SecretArray<kSize> bytes_;
};

// Argon2id v1.3 (1 lane, 32-byte tag) over the password's UTF-8 bytes exactly as given.
// Stops the program with "argon2 derivation failed" if the computation itself fails.
Key32 derive_master_key(std::string_view password, SaltView salt, const KdfParams& params = KdfParams::standard());

// HKDF-SHA256 Expand with `key` as PRK, `label` as info and L = 32.
// Stops the program with "HKDF expand failed" (cannot happen for a 32-byte output).
Key32 derive_subkey(KeyView key, std::string_view label);

// vault key from the master key; integrity, index and recovery keys from the vault key.
KeySet derive_key_set(KeyView master_key);

// Rebuilds the whole set from the vault key alone (the recovery path).
KeySet key_set_from_vault_key(KeyView vault_key);

inline constexpr std::string_view kVaultKeyLabel = "grix-vault-v1";
inline constexpr std::string_view kIntegrityKeyLabel = "grix-integrity-v1";
inline constexpr std::string_view kIndexKeyLabel = "grix-index-v1";
inline constexpr std::string_view kRecoveryKeyLabel = "grix-recovery-v1";

}  // namespace grix::crypto
