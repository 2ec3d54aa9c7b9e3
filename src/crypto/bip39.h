// BIP-39 phrases over the English word list: creation from entropy, parsing with checksum
// verification, and seed derivation.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.h"
#include "util/result.h"

namespace grix::crypto {

extern const std::array<std::string_view, 2048> kBip39English;

// A parsed phrase: word indices into the English list (12, 15, 18, 21 or 24 of them).
class RecoveryPhrase {
 public:
  // The phrase of 16 to 32 bytes of entropy (a multiple of 4). 32 bytes give 24 words.
  static Result<RecoveryPhrase> from_entropy(ByteView entropy);

  // Parses words separated by any white space. Each word must be in the English list exactly
  // (lowercase), the count must be 12 to 24 in steps of 3 and the checksum must hold.
  static Result<RecoveryPhrase> parse(std::string_view text);

  RecoveryPhrase(const RecoveryPhrase&) = default;
  RecoveryPhrase& operator=(const RecoveryPhrase&) = default;
  ~RecoveryPhrase();

  std::vector<std::string> words() const;

  // The words joined by single spaces. Wiped when the returned value is dropped.
  SecretBytes canonical_text() const;

  // The 64-byte BIP-39 seed: PBKDF2-HMAC-SHA512 over the canonical text with the salt
  // "mnemonic" + passphrase, 2048 iterations.
  SecretArray<64> seed(std::string_view passphrase = "") const;

  bool operator==(const RecoveryPhrase&) const = default;

 private:
  RecoveryPhrase() = default;
  std::vector<std::uint16_t> indices_;
};

}  // namespace grix::crypto
