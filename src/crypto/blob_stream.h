// EncryptedBlobs of any size through one buffer: a file is encrypted, decrypted or re-keyed piece
// by piece, so memory does not grow with it. What is written is the same EncryptedBlob that
// encrypt_data makes of the whole value (one nonce, one tag), so either form opens the other's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "crypto/cipher.h"
#include "util/result.h"

namespace grix::crypto {

// The piece size: large enough that the cipher and the system calls run at full speed.
inline constexpr std::size_t kStreamPieceSize = std::size_t{1} << 20;

// Fills `out` from the source and returns how many bytes it gave: fewer than out.size() only at
// the source's end.
using PieceSource = std::function<Result<std::size_t>(std::span<std::uint8_t> out)>;
// Takes the next piece of the output, in order.
using PieceSink = std::function<Status(ByteView piece)>;

// Encrypts everything `source` gives under `key` into `sink` and returns the plaintext's size.
// Errors: those of the source and the sink, passed on, and "encryption failed".
Result<std::uint64_t> seal_stream(KeyView key, const PieceSource& source, const PieceSink& sink);

// Decrypts the EncryptedBlob that `source` gives under `key` into `sink`. The sink receives
// plaintext before the tag is checked at the end: it must hold it back (a temporary file) until
// this returns success. `failure_text` is the error of a blob that does not authenticate or is too
// short to be one; the errors of the source and the sink are passed on.
Status open_stream(KeyView key, const PieceSource& source, const PieceSink& sink, std::string_view failure_text);

// Decrypts the EncryptedBlob that `source` gives under `from` and encrypts it again under `to`
// (with a fresh nonce) into `sink`, holding no more than a piece of it in plaintext at a time, and
// wiping that. Errors as open_stream, and "encryption failed".
Status reseal_stream(KeyView from, KeyView to, const PieceSource& source, const PieceSink& sink,
                     std::string_view failure_text);

}  // namespace grix::crypto
