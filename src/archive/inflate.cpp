/*
 * Turns a raw Deflate or Deflate64 bit stream into bytes, block by block. run() reads a block
 * header and hands over to the stored, fixed or dynamic routine; the latter two provide Huffman
 * tables and share codes_block() for the symbols. Input passes from pulled chunks through a 64-bit
 * bit buffer, while output gathers in one buffer that doubles as the history for back-references.
 * These positions carry over between blocks, so a match may reach into an earlier block. Output
 * goes to the sink when the buffer runs full and once more after the final block.
 */
#include "archive/inflate.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace grix::archive {
namespace {

constexpr std::size_t kWindow = 65536;            // Deflate64's window; plain Deflate uses half
constexpr std::size_t kMaxMatch = 65538;          // Deflate64's longest match (3 + 65535)
constexpr std::size_t kBufferSize = 256 * 1024;   // holds the window plus the longest match
constexpr unsigned kMaxCodeBits = 15;

// Indexed by symbol - 257; the extra bits read from the stream are added to the base. Symbol 266
// is index 9: base 13 with 1 extra bit, so 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163,
    195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Code 10 has base 33 and 4 extra bits, so it covers 33 to 48. The last code reaches 49153 + 16383
// = 65536, exactly the window.
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
    3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
    14, 14};
// A dynamic block sends the lengths of its code-length code in this order, so that the rarer ones
// come last and can be left off.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code decoded with one table indexed by the next `bits` input bits (codes are
// stored bit-reversed in the LSB-first stream). Entry: symbol << 4 | code length; 0 marks a bit
// pattern that no code covers, which an incomplete code leaves behind.
struct HuffmanTable {
  std::vector<std::uint16_t> entries;
  // The longest code length in use, hence log2 of the table size; 0 when no symbol has a code or
  // nothing was built yet.
  unsigned bits = 0;

  // False when the lengths over-subscribe the code space.
  bool build(const std::uint8_t* lengths, std::size_t count) {
    std::array<unsigned, kMaxCodeBits + 1> per_length{};
    for (std::size_t i = 0; i < count; ++i) ++per_length[lengths[i]];
    // Length 0 means the symbol has no code; counting those would shift the first code of each
    // length computed below.
    per_length[0] = 0;
    int left = 1;
    bits = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      // Each unused code splits in two at the next length. The fixed literal code has 24, 152 and
      // 112 codes of 7, 8 and 9 bits, which leaves 104, 56 and finally 0.
      left = left * 2 - static_cast<int>(per_length[len]);
      if (left < 0) return false;
      if (per_length[len] != 0) bits = len;
    }
    std::array<unsigned, kMaxCodeBits + 2> next_code{};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      // The first code of a length follows the last shorter one, with a zero bit appended. For the
      // fixed literal code, 8-bit codes start at (0 + 24) << 1 = 48 and 9-bit codes at (48 + 152)
      // << 1 = 400.
      code = (code + per_length[len - 1]) << 1;
      next_code[len] = code;
    }
    entries.assign(std::size_t{1} << bits, 0);
    for (std::size_t symbol = 0; symbol < count; ++symbol) {
      const unsigned len = lengths[symbol];
      if (len == 0) continue;
      unsigned c = next_code[len]++;
      unsigned reversed = 0;
      for (unsigned i = 0; i < len; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
      const auto entry = static_cast<std::uint16_t>((symbol << 4) | len);
      // A short code fills every slot whose low `len` bits match it, whatever follows. The 8-bit
      // code 48 reverses to 12 and takes slots 12 and 268 of a 9-bit table.
      for (std::size_t i = reversed; i < entries.size(); i += std::size_t{1} << len) entries[i] = entry;
    }
    return true;
  }
};

class Inflater {
 public:
  Inflater(ByteSource& in, ByteSink& out, DeflateVariant variant, const std::string& damaged_text)
      : in_(in), out_(out), deflate64_(variant == DeflateVariant::kDeflate64),
        damaged_text_(damaged_text), buffer_(kBufferSize) {}

  // On an error the output not yet flushed is dropped; what reserve() flushed earlier has already
  // reached the sink.
  Status run() {
    bool final_block = false;
    while (!final_block) {
      GRIX_TRY_ASSIGN(std::uint32_t header, read_bits(3));
      // Bit 0 marks the last block and the two bits above it give the type: header 5 is a final
      // dynamic block.
      final_block = (header & 1) != 0;
      switch (header >> 1) {
        case 0: GRIX_TRY_STATUS(stored_block()); break;
        case 1: GRIX_TRY_STATUS(fixed_block()); break;
        case 2: GRIX_TRY_STATUS(dynamic_block()); break;
        default: return damaged();
      }
    }
    return flush();
  }

 private:
  Error damaged() const { return make_error(damaged_text_); }

  // Tops the bit buffer up to at least `want` bits, or as far as the input goes.
  Status refill(unsigned want) {
    while (bit_count_ < want) {
      if (chunk_pos_ == chunk_.size()) {
        // Running dry is no error here, since a table lookup may ask for more bits than the last
        // code needs. read_bits() and decode() compare bit_count_ themselves.
        if (input_ended_) return ok_status();
        GRIX_TRY_ASSIGN(chunk_, in_.next());
        chunk_pos_ = 0;
        if (chunk_.empty()) {
          input_ended_ = true;
          return ok_status();
        }
      }
      // Whole bytes are added while 8 bits are free, so bit_count_ can reach 64. Bits above
      // bit_count_ stay zero, which the OR relies on.
      while (bit_count_ <= 56 && chunk_pos_ < chunk_.size()) {
        bit_buffer_ |= static_cast<std::uint64_t>(chunk_[chunk_pos_++]) << bit_count_;
        bit_count_ += 8;
      }
    }
    return ok_status();
  }

  void consume(unsigned n) {
    bit_buffer_ >>= n;
    bit_count_ -= n;
  }

  Result<std::uint32_t> read_bits(unsigned n) {
    if (n == 0) return 0u;
    GRIX_TRY_STATUS(refill(n));
    if (bit_count_ < n) return damaged();
    const auto value = static_cast<std::uint32_t>(bit_buffer_ & ((std::uint64_t{1} << n) - 1));
    consume(n);
    return value;
  }

  Result<unsigned> decode(const HuffmanTable& table) {
    GRIX_TRY_STATUS(refill(table.bits));
    // A block of literals alone may carry an empty distance code; the stream is damaged only once
    // a match tries to use it.
    if (table.bits == 0) return damaged();
    // Near the end of input the index may include zero bits that were not read; the test against
    // bit_count_ rejects a code that would need them.
    const std::uint16_t entry = table.entries[bit_buffer_ & ((std::uint64_t{1} << table.bits) - 1)];
    const unsigned len = entry & 15u;
    if (len == 0 || len > bit_count_) return damaged();
    consume(len);
    return static_cast<unsigned>(entry >> 4);
  }

  Status flush() {
    if (pos_ > flushed_) {
      GRIX_TRY_STATUS(out_.write(ByteView(buffer_.data() + flushed_, pos_ - flushed_)));
    }
    flushed_ = pos_;
    return ok_status();
  }

  // Makes room for `count` more bytes, keeping the last window of output for back-references.
  Status reserve(std::size_t count) {
    if (pos_ + count <= buffer_.size()) return ok_status();
    // Bytes about to be overwritten must reach the sink first. `count` is at most 65538, so after
    // the slide it fits behind the 65536 bytes kept.
    GRIX_TRY_STATUS(flush());
    if (pos_ > kWindow) {
      std::memmove(buffer_.data(), buffer_.data() + pos_ - kWindow, kWindow);
      pos_ = kWindow;
      // The window kept has already been written; a lower value here would send it twice.
      flushed_ = kWindow;
    }
    return ok_status();
  }

  Status stored_block() {
    // Stored data starts on a byte boundary, so the rest of the current byte is padding.
    consume(bit_count_ % 8);
    GRIX_TRY_ASSIGN(std::uint32_t len, read_bits(16));
    GRIX_TRY_ASSIGN(std::uint32_t nlen, read_bits(16));
    if ((len ^ 0xFFFFu) != nlen) return damaged();
    std::size_t left = len;
    GRIX_TRY_STATUS(reserve(left));
    // refill() reads ahead, so the first stored bytes may already sit in the bit buffer and must
    // come out before the chunk is touched.
    while (left > 0 && bit_count_ >= 8) {
      buffer_[pos_++] = static_cast<std::uint8_t>(bit_buffer_);
      consume(8);
      --left;
    }
    // Bytes are still wanted, so the bit buffer is empty by now and copying straight from the
    // chunk skips nothing.
    while (left > 0) {
      if (chunk_pos_ == chunk_.size()) {
        if (input_ended_) return damaged();
        GRIX_TRY_ASSIGN(chunk_, in_.next());
        chunk_pos_ = 0;
        if (chunk_.empty()) {
          input_ended_ = true;
          return damaged();
        }
      }
      const std::size_t n = std::min(left, chunk_.size() - chunk_pos_);
      std::memcpy(buffer_.data() + pos_, chunk_.data() + chunk_pos_, n);
      pos_ += n;
      chunk_pos_ += n;
      left -= n;
    }
    total_ += len;
    return ok_status();
  }

  Status fixed_block() {
    // Built on first use and kept for later fixed blocks; afterwards `bits` is 9.
    if (fixed_literals_.bits == 0) {
      std::array<std::uint8_t, 288> lengths{};
      for (std::size_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      fixed_literals_.build(lengths.data(), lengths.size());
      std::array<std::uint8_t, 32> distances{};
      distances.fill(5);
      fixed_distances_.build(distances.data(), distances.size());
    }
    return codes_block(fixed_literals_, fixed_distances_);
  }

  Status dynamic_block() {
    GRIX_TRY_ASSIGN(std::uint32_t hlit, read_bits(5));
    GRIX_TRY_ASSIGN(std::uint32_t hdist, read_bits(5));
    GRIX_TRY_ASSIGN(std::uint32_t hclen, read_bits(4));
    // The 5-bit fields reach 288 and 32, which Deflate64 accepts in full.
    const std::size_t literal_count = hlit + 257;
    const std::size_t distance_count = hdist + 1;
    if (literal_count > (deflate64_ ? 288u : 286u) || distance_count > (deflate64_ ? 32u : 30u)) {
      return damaged();
    }
    std::array<std::uint8_t, 19> code_lengths{};
    for (std::size_t i = 0; i < hclen + 4; ++i) {
      GRIX_TRY_ASSIGN(std::uint32_t len, read_bits(3));
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(len);
    }
    HuffmanTable precode;
    if (!precode.build(code_lengths.data(), code_lengths.size())) return damaged();

    // Literal and distance lengths form one sequence, so a repeat may run across the border
    // between them.
    std::array<std::uint8_t, 288 + 32> lengths{};
    std::size_t filled = 0;
    const std::size_t total = literal_count + distance_count;
    while (filled < total) {
      GRIX_TRY_ASSIGN(unsigned symbol, decode(precode));
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::size_t repeat = 0;
      // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes
      // 11 to 138 zeros.
      if (symbol == 16) {
        if (filled == 0) return damaged();
        value = lengths[filled - 1];
        GRIX_TRY_ASSIGN(std::uint32_t extra, read_bits(2));
        repeat = 3 + extra;
      } else if (symbol == 17) {
        GRIX_TRY_ASSIGN(std::uint32_t extra, read_bits(3));
        repeat = 3 + extra;
      } else {
        GRIX_TRY_ASSIGN(std::uint32_t extra, read_bits(7));
        repeat = 11 + extra;
      }
      if (filled + repeat > total) return damaged();
      std::memset(lengths.data() + filled, value, repeat);
      filled += repeat;
    }
    if (lengths[256] == 0) return damaged();  // a block must be able to end
    if (!literals_.build(lengths.data(), literal_count)) return damaged();
    if (!distances_.build(lengths.data() + literal_count, distance_count)) return damaged();
    return codes_block(literals_, distances_);
  }

  Status codes_block(const HuffmanTable& literals, const HuffmanTable& distances) {
    for (;;) {
      GRIX_TRY_ASSIGN(unsigned symbol, decode(literals));
      if (symbol < 256) {
        GRIX_TRY_STATUS(reserve(1));
        buffer_[pos_++] = static_cast<std::uint8_t>(symbol);
        ++total_;
        continue;
      }
      if (symbol == 256) return ok_status();
      const unsigned length_code = symbol - 257;
      // The fixed table gives symbols 286 and 287 codes, but they stand for no length.
      if (length_code >= kLengthBase.size()) return damaged();
      std::size_t length = kLengthBase[length_code];
      unsigned extra_bits = kLengthExtra[length_code];
      if (length_code == 28 && deflate64_) {
        length = 3;
        extra_bits = 16;
      }
      GRIX_TRY_ASSIGN(std::uint32_t length_extra, read_bits(extra_bits));
      length += length_extra;

      GRIX_TRY_ASSIGN(unsigned distance_code, decode(distances));
      if (distance_code >= (deflate64_ ? 32u : 30u)) return damaged();
      GRIX_TRY_ASSIGN(std::uint32_t distance_extra, read_bits(kDistanceExtra[distance_code]));
      const std::size_t distance = kDistanceBase[distance_code] + distance_extra;
      // Compared with total_ rather than pos_, because pos_ drops back whenever reserve() slides
      // the window.
      if (distance > total_) return damaged();

      GRIX_TRY_STATUS(reserve(length));
      // Taken after reserve(), which may have moved both the history and pos_.
      std::uint8_t* dst = buffer_.data() + pos_;
      const std::uint8_t* src = dst - distance;
      if (distance >= length) {
        std::memcpy(dst, src, length);
      } else {
        // Source and destination overlap, so bytes go one by one and the copy reads what it just
        // wrote: distance 1 with length 5 repeats the last byte five times.
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      pos_ += length;
      total_ += length;
    }
  }

  ByteSource& in_;
  ByteSink& out_;
  const bool deflate64_;
  const std::string& damaged_text_;

  ByteView chunk_;
  std::size_t chunk_pos_ = 0;
  bool input_ended_ = false;
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;

  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  // Bytes from flushed_ up to pos_ still await the sink; those before flushed_ are history.
  std::size_t flushed_ = 0;
  std::uint64_t total_ = 0;

  HuffmanTable fixed_literals_;
  HuffmanTable fixed_distances_;
  HuffmanTable literals_;
  HuffmanTable distances_;
};

static_assert(kBufferSize >= kWindow + kMaxMatch, "a match must fit behind the window");

}  // namespace

Status inflate_stream(ByteSource& in, ByteSink& out, DeflateVariant variant,
                      const std::string& damaged_text) {
  Inflater inflater(in, out, variant, damaged_text);
  return inflater.run();
}

}  // namespace grix::archive
