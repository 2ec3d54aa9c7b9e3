#include "crypto/cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "crypto/random.h"
#include "util/random.h"

namespace grix::crypto {
namespace {

// EVP update calls take an int length.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // wipes the key schedule
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

const EVP_CIPHER* chacha20_poly1305() {
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return cipher;
}

// Runs `EVP_CipherUpdate` over `size` bytes in chunks that fit its int length.
bool update_all(EVP_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t chunk = std::min(kMaxChunk, size - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(chunk)) != 1) return false;
    if (static_cast<std::size_t>(written) != chunk) return false;
    done += chunk;
  }
  return true;
}

}  // namespace

std::string_view crypto_error_text(CryptoError error) {
  switch (error) {
    case CryptoError::EncryptionFailed: return "encryption failed";
    case CryptoError::DecryptionFailed: return "decryption failed";
    case CryptoError::InvalidCiphertextLength: return "invalid ciphertext length";
  }
  return "encryption failed";
}

namespace {

bool add_associated_data(EVP_CIPHER_CTX* ctx, ByteView associated_data) {
  std::size_t done = 0;
  while (done < associated_data.size()) {
    std::size_t chunk = std::min(kMaxChunk, associated_data.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &written, associated_data.data() + done, static_cast<int>(chunk)) != 1) {
      return false;
    }
    done += chunk;
  }
  return true;
}

Error error_of(CryptoError error) { return make_error(std::string(crypto_error_text(error))); }

// Seals the plaintext `plaintext` into the EncryptedBlob `out` (plaintext.size() + 28 bytes) with a
// fresh nonce, binding `associated_data`. The plaintext may already lie at its place in `out` (after
// the nonce), for sealing in place.
Status seal_into(KeyView key, ByteView plaintext, ByteView associated_data, std::uint8_t* out) {
  if (plaintext.size() > kMaxPlaintextSize) return error_of(CryptoError::EncryptionFailed);
  fill_os_random(std::span<std::uint8_t>(out, kNonceSize));
  std::uint8_t* text = out + kNonceSize;
  std::uint8_t* tag = text + plaintext.size();

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  if (!ctx || chacha20_poly1305() == nullptr ||
      EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), out, 1, nullptr) != 1 ||
      !add_associated_data(ctx.get(), associated_data) ||
      !update_all(ctx.get(), text, plaintext.data(), plaintext.size()) ||
      EVP_CipherFinal_ex(ctx.get(), tag, &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return error_of(CryptoError::EncryptionFailed);
  }
  return ok_status();
}

// Seals `plaintext` into a new EncryptedBlob.
Result<Bytes> seal(KeyView key, ByteView plaintext, ByteView associated_data) {
  if (plaintext.size() > kMaxPlaintextSize) return error_of(CryptoError::EncryptionFailed);
  Bytes out(plaintext.size() + kBlobOverhead);
  GRIX_TRY_STATUS(seal_into(key, plaintext, associated_data, out.data()));
  return out;
}

// Opens the EncryptedBlob `value` into `out` (which may be the ciphertext's own place, for
// in-place decryption; it must hold value.size() - 28 bytes). The tag is checked in constant time
// by EVP_CipherFinal_ex; on a mismatch the bytes written to `out` are wiped.
Status open_into(KeyView key, ByteView value, ByteView associated_data, std::uint8_t* out) {
  if (value.size() < kBlobOverhead) return error_of(CryptoError::InvalidCiphertextLength);
  const std::size_t size = value.size() - kBlobOverhead;
  const std::uint8_t* nonce = value.data();
  const std::uint8_t* ciphertext = value.data() + kNonceSize;
  const std::uint8_t* tag = ciphertext + size;

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int final_len = 0;
  if (!ctx || chacha20_poly1305() == nullptr ||
      EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), nonce, 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(tag)) != 1 ||
      !add_associated_data(ctx.get(), associated_data)) {
    return error_of(CryptoError::DecryptionFailed);
  }
  if (!update_all(ctx.get(), out, ciphertext, size) || EVP_CipherFinal_ex(ctx.get(), out + size, &final_len) != 1) {
    secure_wipe(out, size);
    return error_of(CryptoError::DecryptionFailed);
  }
  return ok_status();
}

Result<Bytes> open_new(KeyView key, ByteView value, ByteView associated_data) {
  if (value.size() < kBlobOverhead) return error_of(CryptoError::InvalidCiphertextLength);
  Bytes plain(value.size() - kBlobOverhead);
  GRIX_TRY_STATUS(open_into(key, value, associated_data, plain.data()));
  return plain;
}

}  // namespace

Result<Bytes> encrypt_data(KeyView key, ByteView plaintext) { return seal(key, plaintext, {}); }

Result<Bytes> decrypt_data(KeyView key, ByteView value) { return open_new(key, value, {}); }

Result<Bytes> encrypt_with_ad(KeyView key, ByteView plaintext, ByteView associated_data) {
  return seal(key, plaintext, associated_data);
}

Result<Bytes> decrypt_with_ad(KeyView key, ByteView value, ByteView associated_data) {
  return open_new(key, value, associated_data);
}

Status encrypt_in_place(KeyView key, std::span<std::uint8_t> value) {
  if (value.size() < kBlobOverhead) return error_of(CryptoError::EncryptionFailed);
  // ChaCha20 is a stream cipher: encrypting a buffer onto itself is well defined.
  const ByteView plaintext(value.data() + kNonceSize, value.size() - kBlobOverhead);
  return seal_into(key, plaintext, {}, value.data());
}

Result<std::span<std::uint8_t>> decrypt_in_place(KeyView key, std::span<std::uint8_t> value) {
  // ChaCha20 is a stream cipher: decrypting a buffer onto itself is well defined.
  GRIX_TRY_STATUS(open_into(key, value, {}, value.data() + kNonceSize));
  return std::span<std::uint8_t>(value.data() + kNonceSize, value.size() - kBlobOverhead);
}

void detail::CipherContextFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

Result<Sealer> Sealer::start(KeyView key) {
  Sealer sealer;
  fill_os_random(sealer.nonce_);
  sealer.ctx_.reset(EVP_CIPHER_CTX_new());
  if (!sealer.ctx_ || chacha20_poly1305() == nullptr ||
      EVP_CipherInit_ex2(sealer.ctx_.get(), chacha20_poly1305(), key.data(), sealer.nonce_.data(), 1, nullptr) != 1) {
    return error_of(CryptoError::EncryptionFailed);
  }
  return sealer;
}

Status Sealer::seal(std::span<std::uint8_t> piece) {
  if (!ctx_ || piece.size() > kMaxPlaintextSize - sealed_) return error_of(CryptoError::EncryptionFailed);
  // ChaCha20 is a stream cipher: encrypting a buffer onto itself is well defined.
  if (!update_all(ctx_.get(), piece.data(), piece.data(), piece.size())) return error_of(CryptoError::EncryptionFailed);
  sealed_ += piece.size();
  return ok_status();
}

Result<std::array<std::uint8_t, kTagSize>> Sealer::finish() {
  std::array<std::uint8_t, kTagSize> tag{};
  int final_len = 0;
  if (!ctx_ || EVP_CipherFinal_ex(ctx_.get(), tag.data(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
    return error_of(CryptoError::EncryptionFailed);
  }
  ctx_.reset();
  return tag;
}

Result<Opener> Opener::start(KeyView key, ByteView nonce) {
  Opener opener;
  opener.ctx_.reset(EVP_CIPHER_CTX_new());
  if (nonce.size() != kNonceSize || !opener.ctx_ || chacha20_poly1305() == nullptr ||
      EVP_CipherInit_ex2(opener.ctx_.get(), chacha20_poly1305(), key.data(), nonce.data(), 0, nullptr) != 1) {
    return error_of(CryptoError::DecryptionFailed);
  }
  return opener;
}

Status Opener::open(std::span<std::uint8_t> piece) {
  // ChaCha20 is a stream cipher: decrypting a buffer onto itself is well defined.
  if (!ctx_ || !update_all(ctx_.get(), piece.data(), piece.data(), piece.size())) {
    return error_of(CryptoError::DecryptionFailed);
  }
  return ok_status();
}

Status Opener::finish(ByteView tag) {
  // The tag may be given last: the cipher compares it (in constant time) only in EVP_CipherFinal_ex.
  int final_len = 0;
  std::array<std::uint8_t, kTagSize> expected{};
  std::array<std::uint8_t, kTagSize> no_output{};  // the final call writes nothing, but takes a place
  if (tag.size() != kTagSize || !ctx_) return error_of(CryptoError::DecryptionFailed);
  std::copy(tag.begin(), tag.end(), expected.begin());
  const bool authentic =
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), expected.data()) == 1 &&
      EVP_CipherFinal_ex(ctx_.get(), no_output.data(), &final_len) == 1;
  ctx_.reset();
  if (!authentic) return error_of(CryptoError::DecryptionFailed);
  return ok_status();
}

}  // namespace grix::crypto
