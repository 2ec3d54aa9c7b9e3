#include "crypto/cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "crypto/random.h"
#include "platform/os_random.h"

namespace grix::crypto {
namespace {

constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 38) - 64;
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

Result<Bytes> encrypt_data(KeyView key, ByteView plaintext) {
  auto failed = [] { return make_error(std::string(crypto_error_text(CryptoError::EncryptionFailed))); };
  if (plaintext.size() >= kMaxPlaintext) return failed();
  Bytes out(plaintext.size() + kBlobOverhead);
  platform::fill_os_random(std::span<std::uint8_t>(out.data(), kNonceSize));

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || chacha20_poly1305() == nullptr) return failed();
  if (EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), out.data(), 1, nullptr) != 1) return failed();
  if (!update_all(ctx.get(), out.data() + kNonceSize, plaintext.data(), plaintext.size())) return failed();
  int final_len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + kNonceSize + plaintext.size(), &final_len) != 1) return failed();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    return failed();
  }
  return out;
}

Result<Bytes> decrypt_data(KeyView key, ByteView value) {
  if (value.size() < kBlobOverhead) {
    return make_error(std::string(crypto_error_text(CryptoError::InvalidCiphertextLength)));
  }
  auto failed = [] { return make_error(std::string(crypto_error_text(CryptoError::DecryptionFailed))); };
  const std::size_t size = value.size() - kBlobOverhead;
  const std::uint8_t* nonce = value.data();
  const std::uint8_t* ciphertext = value.data() + kNonceSize;
  const std::uint8_t* tag = value.data() + kNonceSize + size;

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || chacha20_poly1305() == nullptr) return failed();
  if (EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), nonce, 0, nullptr) != 1) return failed();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(tag)) != 1) {
    return failed();
  }
  Bytes plain(size);
  if (!update_all(ctx.get(), plain.data(), ciphertext, size)) return failed();
  int final_len = 0;
  // The tag check happens here, in constant time; on a mismatch the decrypted bytes are discarded.
  if (EVP_CipherFinal_ex(ctx.get(), plain.data() + size, &final_len) != 1) {
    secure_wipe(plain.data(), plain.size());
    return failed();
  }
  return plain;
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

}  // namespace

Result<Bytes> encrypt_with_ad(KeyView key, ByteView plaintext, ByteView associated_data) {
  auto failed = [] { return make_error(std::string(crypto_error_text(CryptoError::EncryptionFailed))); };
  if (plaintext.size() >= kMaxPlaintext) return failed();
  Bytes out(plaintext.size() + kBlobOverhead);
  platform::fill_os_random(std::span<std::uint8_t>(out.data(), kNonceSize));

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || chacha20_poly1305() == nullptr) return failed();
  if (EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), out.data(), 1, nullptr) != 1) return failed();
  if (!add_associated_data(ctx.get(), associated_data)) return failed();
  if (!update_all(ctx.get(), out.data() + kNonceSize, plaintext.data(), plaintext.size())) return failed();
  int final_len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + kNonceSize + plaintext.size(), &final_len) != 1) return failed();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plaintext.size()) != 1) {
    return failed();
  }
  return out;
}

Result<Bytes> decrypt_with_ad(KeyView key, ByteView value, ByteView associated_data) {
  if (value.size() < kBlobOverhead) {
    return make_error(std::string(crypto_error_text(CryptoError::InvalidCiphertextLength)));
  }
  auto failed = [] { return make_error(std::string(crypto_error_text(CryptoError::DecryptionFailed))); };
  const std::size_t size = value.size() - kBlobOverhead;
  const std::uint8_t* nonce = value.data();
  const std::uint8_t* ciphertext = value.data() + kNonceSize;
  const std::uint8_t* tag = value.data() + kNonceSize + size;

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || chacha20_poly1305() == nullptr) return failed();
  if (EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), nonce, 0, nullptr) != 1) return failed();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(tag)) != 1) {
    return failed();
  }
  if (!add_associated_data(ctx.get(), associated_data)) return failed();
  Bytes plain(size);
  if (!update_all(ctx.get(), plain.data(), ciphertext, size)) return failed();
  int final_len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), plain.data() + size, &final_len) != 1) {
    secure_wipe(plain.data(), plain.size());
    return failed();
  }
  return plain;
}

Result<std::span<std::uint8_t>> decrypt_in_place(KeyView key, std::span<std::uint8_t> value) {
  if (value.size() < kBlobOverhead) {
    return make_error(std::string(crypto_error_text(CryptoError::InvalidCiphertextLength)));
  }
  auto failed = [] { return make_error(std::string(crypto_error_text(CryptoError::DecryptionFailed))); };
  const std::size_t size = value.size() - kBlobOverhead;
  std::uint8_t* text = value.data() + kNonceSize;
  std::uint8_t* tag = value.data() + kNonceSize + size;

  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || chacha20_poly1305() == nullptr) return failed();
  if (EVP_CipherInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), value.data(), 0, nullptr) != 1) return failed();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag) != 1) return failed();
  if (!update_all(ctx.get(), text, text, size)) {
    secure_wipe(text, size);
    return failed();
  }
  int final_len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), text + size, &final_len) != 1) {
    secure_wipe(text, size);
    return failed();
  }
  return std::span<std::uint8_t>(text, size);
}

}  // namespace grix::crypto
