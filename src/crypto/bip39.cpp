/*
 * Converts between entropy, phrase text and a list of 11-bit word indices, the only form a phrase
 * is stored in. from_entropy appends checksum bits taken from SHA-256 and cuts the result into
 * indices; parse goes the other way and accepts the words only if the recomputed checksum matches.
 * Words, canonical text and seed are all derived from the indices, so the spacing of the typed
 * text does not affect the seed.
 */
#include "crypto/bip39.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "util/fatal.h"

namespace grix::crypto {
namespace {

// Length in bytes of a Unicode White_Space character starting at `text[i]`, or 0.
std::size_t whitespace_length(std::string_view text, std::size_t i) {
  // Positions past the end read as 0, which matches no pattern below, so a multi-byte character
  // cut off at the end of the text is not taken for white space.
  auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // U+0085 and U+00A0
  if (c == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  if (c == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && byte(1) == 0x80) {
    unsigned char d = byte(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The words are views into `text`, so they are valid only as long as it is. Runs of white space,
// also at either end, produce no empty words.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t ws = whitespace_length(text, i);
    if (ws > 0) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

int word_index(std::string_view word) {
  // The list is sorted, so a binary search finds a word.
  auto it = std::lower_bound(kBip39English.begin(), kBip39English.end(), word);
  // lower_bound gives the first entry not less than the word, which need not be equal: "aban"
  // lands on "abandon" and is refused, so abbreviations do not match.
  if (it == kBip39English.end() || *it != word) return -1;
  return static_cast<int>(it - kBip39English.begin());
}

}  // namespace

// The indices reveal the phrase as fully as its words do, so they are wiped too.
RecoveryPhrase::~RecoveryPhrase() { secure_wipe(indices_.data(), indices_.size() * sizeof(std::uint16_t)); }

Result<RecoveryPhrase> RecoveryPhrase::from_entropy(ByteView entropy) {
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return make_error("invalid entropy length: " + std::to_string(entropy.size() * 8) + " bits");
  }
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(entropy.data(), entropy.size(), digest);
  // One checksum bit per 32 bits of entropy makes the total a multiple of 11: 16 bytes give 128 +
  // 4 = 132 bits or 12 words, 32 bytes give 256 + 8 = 264 bits or 24 words.
  const std::size_t total_bits = entropy.size() * 8 + entropy.size() / 4;
  auto bit = [&](std::size_t n) {
    // Reads entropy and digest as one bit string, highest bit of each byte first; the digest
    // serves only the positions after the entropy.
    std::uint8_t b = n < entropy.size() * 8 ? entropy[n / 8] : digest[(n - entropy.size() * 8) / 8];
    return (b >> (7 - n % 8)) & 1;
  };
  RecoveryPhrase phrase;
  for (std::size_t w = 0; w < total_bits / 11; ++w) {
    std::uint16_t index = 0;
    for (std::size_t k = 0; k < 11; ++k) index = static_cast<std::uint16_t>((index << 1) | bit(w * 11 + k));
    phrase.indices_.push_back(index);
  }
  secure_wipe(digest, sizeof digest);
  return phrase;
}

Result<RecoveryPhrase> RecoveryPhrase::parse(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  const std::size_t count = words.size();
  if (count < 12 || count > 24 || count % 3 != 0) {
    return make_error("mnemonic has an invalid word count: " + std::to_string(count));
  }
  RecoveryPhrase phrase;
  for (std::size_t i = 0; i < count; ++i) {
    int index = word_index(words[i]);
    // The position in the message counts from 0, so the third word is reported as word 2.
    if (index < 0) return make_error("mnemonic contains an unknown word (word " + std::to_string(i) + ")");
    phrase.indices_.push_back(static_cast<std::uint16_t>(index));
  }
  // Rebuild entropy || checksum from the indices and verify the checksum.
  const std::size_t total_bits = count * 11;
  // The total is 33 parts, 32 of entropy and 1 of checksum: 12 words give 132 bits, 4 of them
  // checksum, which leaves 128 / 8 = 16 entropy bytes.
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
  SecretBytes bits((total_bits + 7) / 8);
  for (std::size_t n = 0; n < total_bits; ++n) {
    // Bit 13, for example, belongs to index 1 (13 / 11) and is its third highest bit, reached by a
    // shift of 10 - 2 = 8. It goes into byte 1 under the mask 0x80 >> 5 = 0x04.
    int b = (phrase.indices_[n / 11] >> (10 - n % 11)) & 1;
    if (b) bits.data()[n / 8] = static_cast<std::uint8_t>(bits.data()[n / 8] | (0x80 >> (n % 8)));
  }
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bits.data(), entropy_bytes, digest);
  // Compares only the checksum bits, which start right after the entropy; any padding in the last
  // byte is ignored.
  for (std::size_t k = 0; k < checksum_bits; ++k) {
    std::size_t n = entropy_bytes * 8 + k;
    int expected = (digest[k / 8] >> (7 - k % 8)) & 1;
    int actual = (bits.data()[n / 8] >> (7 - n % 8)) & 1;
    if (expected != actual) return make_error("the mnemonic has an invalid checksum");
  }
  return phrase;
}

std::vector<std::string> RecoveryPhrase::words() const {
  std::vector<std::string> out;
  out.reserve(indices_.size());
  for (auto index : indices_) out.emplace_back(kBip39English[index]);
  return out;
}

SecretBytes RecoveryPhrase::canonical_text() const {
  // One space between neighbouring words, so one fewer than the words; the empty case is split off
  // because the unsigned subtraction would wrap. The size must be exact, as the copy below writes
  // without checking bounds.
  std::size_t size = indices_.empty() ? 0 : indices_.size() - 1;
  for (auto index : indices_) size += kBip39English[index].size();
  SecretBytes text(size);
  std::size_t at = 0;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    if (i > 0) text.data()[at++] = ' ';
    std::string_view word = kBip39English[indices_[i]];
    std::copy(word.begin(), word.end(), text.data() + at);
    at += word.size();
  }
  return text;
}

SecretArray<64> RecoveryPhrase::seed(std::string_view passphrase) const {
  SecretBytes text = canonical_text();
  std::string salt = "mnemonic";
  salt += passphrase;
  SecretArray<64> out;
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 2048,
                        EVP_sha512(), static_cast<int>(out.size()), out.data()) != 1) {
    fatal("PBKDF2 failed");
  }
  // The salt contains the passphrase, so it is wiped as well.
  secure_wipe(salt.data(), salt.size());
  return out;
}

}  // namespace grix::crypto
