// A value of bytes inside a buffer that may hold more around it: a file's contents that arrived in
// a request body, with the request's other bytes before them. `frame` gives the value with free room
// before and after it, moving it within its buffer when there is room enough there, so that it can be
// sealed where it lies (nonce before, tag after) instead of being copied into a second buffer of its
// size: a 200 MB file is then held once, not twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "util/bytes.h"

namespace grix {

class FramedBytes {
 public:
  FramedBytes() = default;
  // The whole of `bytes` is the value; no room around it. Implicit: any whole buffer of bytes is
  // such a value.
  FramedBytes(Bytes bytes);  // NOLINT(google-explicit-constructor)
  // The `size` bytes at `offset` of `buffer` are the value; the rest of the buffer is free room.
  // The range must lie within the buffer.
  FramedBytes(std::string buffer, std::size_t offset, std::size_t size);

  FramedBytes(FramedBytes&&) noexcept = default;
  FramedBytes& operator=(FramedBytes&&) noexcept = default;
  FramedBytes(const FramedBytes&) = delete;
  FramedBytes& operator=(const FramedBytes&) = delete;

  std::size_t size() const { return size_; }
  ByteView view() const;

  // The value with `before` free bytes ahead of it and `after` behind it, as one writable span of
  // before + size() + after bytes. The value moves within its buffer when the buffer has that much
  // room around it altogether, else into a new buffer of exactly that size (the old one is freed).
  // The bytes of the room are unspecified.
  std::span<std::uint8_t> frame(std::size_t before, std::size_t after);

  // The value alone in a buffer of its own: the buffer itself when it holds nothing else, else a
  // copy. Empty afterwards.
  Bytes take_bytes();

  // Frees the buffer; the value is empty afterwards.
  void release();

 private:
  std::uint8_t* data();
  std::size_t capacity() const;

  std::variant<Bytes, std::string> buffer_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace grix
