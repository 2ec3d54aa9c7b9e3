/*
 * Hands a payload's text from owner to owner and overwrites what it leaves behind. Both move
 * operations end by scrubbing the source string, while assignment, destruction and taking the
 * envelope body first wipe the text held. The type decides how much that wipe covers: the whole of
 * a JSON text, only the JSON part of an envelope, nothing of raw bytes.
 */
#include "ipc/payload.h"

#include <algorithm>

#include "crypto/secret.h"
#include "ipc/envelope.h"

namespace grix::ipc {

namespace {

// Overwrites a moved-from string's own buffer, where a short text may still sit.
void scrub_moved_from(std::string& s) noexcept {
  // Growing to the capacity needs no allocation and brings the bytes past the current size within
  // reach of the wipe.
  s.resize(s.capacity());
  crypto::secure_wipe(s.data(), s.size());
  s.clear();
}

}  // namespace

Payload::Payload(Payload&& other) noexcept : type_(other.type_), body_(std::move(other.body_)) {
  scrub_moved_from(other.body_);
}

Payload& Payload::operator=(Payload&& other) noexcept {
  if (this != &other) {
    wipe_text();
    type_ = other.type_;
    body_ = std::move(other.body_);
    scrub_moved_from(other.body_);
  }
  return *this;
}

Payload::~Payload() { wipe_text(); }

std::string Payload::take_envelope_body() {
  wipe_text();
  std::string body = std::move(body_);
  body_.clear();
  return body;
}

void Payload::wipe_text() {
  switch (type_) {
    case Type::Json:
      crypto::secure_wipe(body_.data(), body_.size());
      break;
    case Type::Envelope: {
      // Only the JSON part; located directly (no allocation in a destructor).
      const std::size_t header = kEnvelopeMagic.size() + 4;
      if (body_.size() < header) {
        crypto::secure_wipe(body_.data(), body_.size());
        break;
      }
      std::size_t json_len = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        // The length is little-endian: bytes 05 01 00 00 give 5 + (1 << 8) = 261.
        json_len |= static_cast<std::size_t>(static_cast<unsigned char>(body_[kEnvelopeMagic.size() + i])) << (8 * i);
      }
      // A length larger than what follows the header is cut to it, so the wipe stays inside the
      // body.
      json_len = std::min(json_len, body_.size() - header);
      crypto::secure_wipe(body_.data() + header, json_len);
      break;
    }
    case Type::Bytes:
      break;
  }
}

}  // namespace grix::ipc
