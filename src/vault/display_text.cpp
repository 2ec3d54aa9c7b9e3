/*
 * Decrypts a stored display value and checks the result for UTF-8, handing back a fixed
 * placeholder in place of an error at whichever of the two steps fails.
 */
#include "vault/display_text.h"

#include "crypto/cipher.h"
#include "util/unicode_text.h"

namespace grix::vault {

std::string decrypt_display_text(crypto::KeyView key, ByteView value) {
  auto plaintext = crypto::decrypt_data(key, value);
  if (!plaintext.ok()) return std::string(kEncryptedPlaceholder);
  return text_or_invalid_placeholder(std::move(plaintext).value());
}

std::string text_or_invalid_placeholder(Bytes&& plaintext) {
  std::string_view text = as_text(plaintext);
  if (!unicode::is_valid_utf8(text)) return std::string(kInvalidUtf8Placeholder);
  return std::string(text);
}

}  // namespace grix::vault
