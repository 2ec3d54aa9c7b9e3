/*
 * Tracks a value as an offset and size within an owned buffer, so that room around it can be used
 * without a second allocation. The invariant is that offset_ + size_ never exceeds the buffer's
 * size; the subtractions in `frame` rely on it.
 */
#include "util/framed_bytes.h"

#include <cstring>

#include "util/fatal.h"

namespace grix {

FramedBytes::FramedBytes(Bytes bytes) : buffer_(std::move(bytes)) { size_ = std::get<Bytes>(buffer_).size(); }

FramedBytes::FramedBytes(std::string buffer, std::size_t offset, std::size_t size)
    : buffer_(std::move(buffer)), offset_(offset), size_(size) {
  const std::size_t total = std::get<std::string>(buffer_).size();
  // Compared by subtraction because offset + size could wrap around.
  if (offset > total || size > total - offset) fatal("FramedBytes: the value lies outside its buffer");
}

std::uint8_t* FramedBytes::data() {
  return std::visit([](auto& buffer) { return reinterpret_cast<std::uint8_t*>(buffer.data()); }, buffer_);
}

std::size_t FramedBytes::capacity() const {
  return std::visit([](const auto& buffer) { return buffer.size(); }, buffer_);
}

ByteView FramedBytes::view() const {
  const auto* base = std::visit([](const auto& buffer) { return reinterpret_cast<const std::uint8_t*>(buffer.data()); },
                                buffer_);
  return ByteView(base + offset_, size_);
}

std::span<std::uint8_t> FramedBytes::frame(std::size_t before, std::size_t after) {
  const std::size_t total = capacity();
  const std::size_t behind = total - offset_ - size_;
  if (offset_ + behind >= before + after) {
    // Room enough in this buffer: move the value so that the room ahead of it is exactly `before`
    // (or more, when there is enough behind it already).
    std::size_t start = offset_;
    // Shifts the value forward just enough for `after`. With 100 bytes, offset 30, size 60 and
    // frame(12, 16), 10 bytes lie behind, so start becomes 24 and the span covers bytes 12 to 99.
    if (behind < after) start = offset_ - (after - behind);
    if (start < before) start = before;
    // memmove, since the old and new places may overlap.
    if (start != offset_) std::memmove(data() + start, data() + offset_, size_);
    offset_ = start;
    return std::span<std::uint8_t>(data() + offset_ - before, before + size_ + after);
  }
  Bytes framed(before + size_ + after);
  // Copied before buffer_ is replaced, because view() still reads the old buffer.
  if (size_ > 0) std::memcpy(framed.data() + before, view().data(), size_);
  buffer_ = std::move(framed);
  offset_ = before;
  return std::span<std::uint8_t>(data(), before + size_ + after);
}

Bytes FramedBytes::take_bytes() {
  Bytes taken;
  // A string buffer is always copied, even when the value fills it, as its memory cannot be handed
  // to a Bytes.
  if (auto* bytes = std::get_if<Bytes>(&buffer_); bytes != nullptr && offset_ == 0 && size_ == bytes->size()) {
    taken = std::move(*bytes);
  } else {
    const ByteView value = view();
    taken.assign(value.begin(), value.end());
  }
  release();
  return taken;
}

void FramedBytes::release() {
  buffer_ = Bytes();
  offset_ = 0;
  size_ = 0;
}

}  // namespace grix
