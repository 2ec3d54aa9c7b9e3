#include "crypto/blob_stream.h"

#include <algorithm>
#include <array>
#include <string>

#include "crypto/secret.h"

namespace grix::crypto {
namespace {

// Decrypts the EncryptedBlob of `source` piece by piece, handing each plaintext piece (mutable, in
// the buffer) to `take`. The last 16 bytes of the source are the tag, so each piece read keeps its
// last 16 bytes back until the next read shows whether the source ended there.
Status open_pieces(KeyView key, const PieceSource& source, const std::function<Status(std::span<std::uint8_t>)>& take,
                   std::string_view failure_text) {
  const auto refused = [&] { return make_error(std::string(failure_text)); };
  std::array<std::uint8_t, kNonceSize> nonce{};
  GRIX_TRY_ASSIGN(const std::size_t nonce_read, source(nonce));
  if (nonce_read < nonce.size()) return refused();
  auto opener = Opener::start(key, nonce);
  if (!opener.ok()) return refused();

  SecretBytes buffer(kTagSize + kStreamPieceSize);
  const std::span<std::uint8_t> room(buffer.data(), buffer.size());
  std::size_t held = 0;  // bytes at the start of the buffer that may still be the tag
  for (;;) {
    GRIX_TRY_ASSIGN(const std::size_t got, source(room.subspan(held)));
    const std::size_t filled = held + got;
    const bool ended = got < room.size() - held;
    if (filled < kTagSize) return refused();  // only possible at the end: too short for a tag
    const std::span<std::uint8_t> piece = room.first(filled - kTagSize);
    if (!opener->open(piece).ok()) return refused();
    if (ended) {
      // The last piece is handed on only once the tag accepts everything before it.
      if (!opener->finish(room.subspan(filled - kTagSize, kTagSize)).ok()) return refused();
      return piece.empty() ? ok_status() : take(piece);
    }
    GRIX_TRY_STATUS(take(piece));
    const std::span<std::uint8_t> maybe_tag = room.subspan(filled - kTagSize, kTagSize);
    std::copy(maybe_tag.begin(), maybe_tag.end(), room.begin());
    held = kTagSize;
  }
}

}  // namespace

Result<std::uint64_t> seal_stream(KeyView key, const PieceSource& source, const PieceSink& sink) {
  GRIX_TRY_ASSIGN(Sealer sealer, Sealer::start(key));
  GRIX_TRY_STATUS(sink(sealer.nonce()));
  Bytes buffer(kStreamPieceSize);
  std::uint64_t size = 0;
  for (;;) {
    GRIX_TRY_ASSIGN(const std::size_t got, source(buffer));
    const std::span<std::uint8_t> piece(buffer.data(), got);
    GRIX_TRY_STATUS(sealer.seal(piece));
    if (got > 0) GRIX_TRY_STATUS(sink(piece));
    size += got;
    if (got < buffer.size()) break;
  }
  GRIX_TRY_ASSIGN(const auto tag, sealer.finish());
  GRIX_TRY_STATUS(sink(tag));
  return size;
}

Status open_stream(KeyView key, const PieceSource& source, const PieceSink& sink, std::string_view failure_text) {
  return open_pieces(key, source, [&](std::span<std::uint8_t> piece) { return sink(piece); }, failure_text);
}

Status reseal_stream(KeyView from, KeyView to, const PieceSource& source, const PieceSink& sink,
                     std::string_view failure_text) {
  GRIX_TRY_ASSIGN(Sealer sealer, Sealer::start(to));
  GRIX_TRY_STATUS(sink(sealer.nonce()));
  GRIX_TRY_STATUS(open_pieces(
      from, source,
      [&](std::span<std::uint8_t> piece) -> Status {
        GRIX_TRY_STATUS(sealer.seal(piece));
        return sink(piece);
      },
      failure_text));
  GRIX_TRY_ASSIGN(const auto tag, sealer.finish());
  return sink(tag);
}

}  // namespace grix::crypto
