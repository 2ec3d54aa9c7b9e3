// Turning decrypted display values (titles, names) into text that a listing can always show.
#pragma once

#include <string>
#include <string_view>

#include "crypto/secret.h"
#include "util/bytes.h"

namespace grix::vault {

inline constexpr std::string_view kEncryptedPlaceholder = "[encrypted]";
inline constexpr std::string_view kInvalidUtf8Placeholder = "[invalid utf8]";

// The decrypted text of `value` under `key`; "[encrypted]" when it does not decrypt (wrong key,
// damaged, too short) and "[invalid utf8]" when the plaintext is not UTF-8. Never fails, so that one
// unreadable value cannot hide the others of a listing.
std::string decrypt_display_text(crypto::KeyView key, ByteView value);

// `plaintext` as text, or "[invalid utf8]" when it is not UTF-8.
std::string text_or_invalid_placeholder(Bytes&& plaintext);

}  // namespace grix::vault
