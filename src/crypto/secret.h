// Containers for key material and other secrets. Each one overwrites its bytes with zeros when it is
// destroyed or replaced, through a primitive the compiler may not optimise away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "util/bytes.h"

namespace grix::crypto {

// Overwrites `size` bytes at `data` with zeros; never elided.
void secure_wipe(void* data, std::size_t size);

// A fixed-size secret (a key). Copies are independent and each is wiped on its own.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  explicit SecretArray(std::span<const std::uint8_t, N> from) {
    std::copy(from.begin(), from.end(), bytes_.begin());
  }
  SecretArray(const SecretArray& other) : bytes_(other.bytes_) {}
  SecretArray& operator=(const SecretArray& other) {
    if (this != &other) bytes_ = other.bytes_;
    return *this;
  }
  ~SecretArray() { wipe(); }

  void wipe() { secure_wipe(bytes_.data(), N); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  bool operator==(const SecretArray& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using Key32 = SecretArray<32>;
using KeyView = std::span<const std::uint8_t, 32>;

// A variable-length secret (a password copy, a decrypted key, a phrase text). Allocated at its final
// size: it never grows, so no unwiped copy is left behind by a reallocation.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  explicit SecretBytes(Bytes&& bytes) : bytes_(std::move(bytes)) {}
  explicit SecretBytes(ByteView from) : bytes_(from.begin(), from.end()) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  void wipe() { secure_wipe(bytes_.data(), bytes_.size()); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  ByteView view() const { return bytes_; }
  std::string_view text() const { return as_text(bytes_); }

 private:
  Bytes bytes_;
};

// A text secret received from the page (a password, a recovery phrase). Wiped when dropped.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : value_(other.value_) { other.wipe(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      value_ = other.value_;
      other.wipe();
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  // Wipes the whole capacity: a short string lives in the object's own buffer, where bytes beyond
  // the current length may still hold an earlier value.
  void wipe() {
    value_.resize(value_.capacity());
    secure_wipe(value_.data(), value_.size());
    value_.clear();
  }
  std::string_view view() const { return value_; }

 private:
  std::string value_;
};

}  // namespace grix::crypto
