// Value encryption: the EncryptedBlob form used for every encrypted column and file of a vault.
//   nonce (12 random bytes) || ChaCha20-Poly1305 ciphertext || tag (16 bytes), no associated data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "crypto/secret.h"
#include "util/result.h"

struct evp_cipher_ctx_st;

namespace grix::crypto {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kBlobOverhead = kNonceSize + kTagSize;

// The largest plaintext that encrypt_data accepts (2^38 - 65 bytes: the cipher's own limit), and so
// the largest file the vault can store.
inline constexpr std::uint64_t kMaxPlaintextSize = (std::uint64_t{1} << 38) - 65;

enum class CryptoError { EncryptionFailed, DecryptionFailed, InvalidCiphertextLength };

// "encryption failed", "decryption failed", "invalid ciphertext length".
std::string_view crypto_error_text(CryptoError error);

// A new EncryptedBlob of `plaintext` under `key` with a fresh random nonce.
// Fails with "encryption failed" for plaintexts of 2^38 - 64 bytes or more.
Result<Bytes> encrypt_data(KeyView key, ByteView plaintext);

// The plaintext of an EncryptedBlob. "invalid ciphertext length" for values under 28 bytes,
// "decryption failed" when the tag does not authenticate (wrong key or altered bytes); no plaintext
// is released unless the tag matches.
Result<Bytes> decrypt_data(KeyView key, ByteView value);

// The same form (nonce || ciphertext || tag) with `associated_data` bound into the tag: decryption
// succeeds only with the same key and the same associated data. For data outside the vault (the
// per-user protection of the settings file), where the associated data names the format.
// Errors as encrypt_data / decrypt_data.
Result<Bytes> encrypt_with_ad(KeyView key, ByteView plaintext, ByteView associated_data);
Result<Bytes> decrypt_with_ad(KeyView key, ByteView value, ByteView associated_data);

// As encrypt_data, but seals inside `value` itself, for a large value that should not be held twice:
// `value` holds 12 bytes of room for the nonce, the plaintext, and 16 bytes of room for the tag, and
// holds the EncryptedBlob afterwards. "encryption failed" when `value` is shorter than 28 bytes.
Status encrypt_in_place(KeyView key, std::span<std::uint8_t> value);

// As decrypt_data, but decrypts inside `value` itself, for bulk reads that should not allocate a
// second buffer per value: the result is the plaintext's place within `value` (after the nonce).
// On a failed tag check the decrypted bytes are wiped before the error is returned.
Result<std::span<std::uint8_t>> decrypt_in_place(KeyView key, std::span<std::uint8_t> value);

namespace detail {
struct CipherContextFree {
  void operator()(evp_cipher_ctx_st* ctx) const;
};
using CipherContext = std::unique_ptr<evp_cipher_ctx_st, CipherContextFree>;
}  // namespace detail

// encrypt_data for a value that arrives in pieces (a file too large to hold whole): the nonce,
// then the pieces encrypted one after the other, then the tag, are together byte for byte the
// EncryptedBlob that encrypt_data makes of the whole value at once.
class Sealer {
 public:
  // Draws the nonce. "encryption failed" when the cipher cannot start.
  static Result<Sealer> start(KeyView key);

  // The first 12 bytes of the EncryptedBlob.
  ByteView nonce() const { return nonce_; }

  // Encrypts the next piece where it lies. "encryption failed" once the pieces together pass
  // kMaxPlaintextSize.
  Status seal(std::span<std::uint8_t> piece);

  // The last 16 bytes of the EncryptedBlob; the sealer takes no more pieces afterwards.
  Result<std::array<std::uint8_t, kTagSize>> finish();

 private:
  Sealer() = default;
  detail::CipherContext ctx_;
  std::array<std::uint8_t, kNonceSize> nonce_{};
  std::uint64_t sealed_ = 0;
};

// decrypt_data for an EncryptedBlob read in pieces. What open() gives back is not authenticated
// until finish() accepts the tag: a caller keeps it from anyone else until then.
class Opener {
 public:
  // "decryption failed" when the cipher cannot start.
  static Result<Opener> start(KeyView key, ByteView nonce);

  // Decrypts the next piece of ciphertext where it lies.
  Status open(std::span<std::uint8_t> piece);

  // Checks `tag` against everything opened. "decryption failed" when it does not authenticate.
  Status finish(ByteView tag);

 private:
  Opener() = default;
  detail::CipherContext ctx_;
};

}  // namespace grix::crypto
