/*
 * Checks inflate_stream from two sides: streams it must decode byte for byte, and streams it must
 * refuse. Plain Deflate input comes from zlib through raw_deflate; the Deflate64 stream and the
 * hand-made malformed ones are written bit by bit with BitWriter. The tests go through the inflate
 * helper, which feeds the stream in pieces of a chosen size and gathers the output, so a test sees
 * either the whole output or the error text.
 */
#include "archive/inflate.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/zip_test_support.h"

namespace grix::archive {
namespace {

using testing::raw_deflate;

// Hands out slices of at most `piece` bytes, then empty views once pos_ reaches the end: 10 bytes
// with a piece of 4 give sizes 4, 4, 2, 0. It keeps a reference, so the data must outlive the
// source.
class PieceSource final : public ByteSource {
 public:
  PieceSource(const Bytes& data, std::size_t piece) : data_(data), piece_(piece) {}
  Result<ByteView> next() override {
    const std::size_t n = std::min(piece_, data_.size() - pos_);
    ByteView view(data_.data() + pos_, n);
    pos_ += n;
    return view;
  }

 private:
  const Bytes& data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

class CollectSink final : public ByteSink {
 public:
  Status write(ByteView data) override {
    out.insert(out.end(), data.begin(), data.end());
    return ok_status();
  }
  Bytes out;
};

Result<Bytes> inflate(const Bytes& stream, DeflateVariant variant, std::size_t piece = 1 << 16) {
  PieceSource source(stream, piece);
  CollectSink sink;
  // RefusesDamagedStreams compares against this text, so the two must change together.
  GRIX_TRY_STATUS(inflate_stream(source, sink, variant, "damaged"));
  return sink.out;
}

// mt19937 yields the same numbers for a seed on every platform, so a failure can be repeated. A
// small alphabet makes the data compressible: 4 leaves the values 0 to 3, two bits of information
// per byte. It is the divisor, so it must not be 0.
Bytes random_bytes(std::size_t n, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
  return out;
}

TEST(Inflate, DecodesWhatZlibWrites) {
  Bytes text;
  // 977 and 31 share no factor, so a line would first recur after 30,287 lines; at 32 bytes or
  // more per line the text ends well before that. Matches are plentiful but partial.
  for (int i = 0; text.size() < 600000; ++i) {
    const std::string line = "note " + std::to_string(i % 977) + " of the vault, revision " +
                             std::to_string(i % 31) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // The run of zeros calls for matches that overlap their own output: at distance 1, a copy reads
  // bytes it has just written.
  const Bytes inputs[] = {Bytes{}, to_bytes("a"), random_bytes(200000, 1), text,
                          Bytes(300000, 0), random_bytes(100000, 2, 4)};
  struct Setting {
    int level;
    bool fixed;
  };
  // Level 0 makes zlib write stored blocks; the last setting forces the fixed Huffman codes.
  const Setting settings[] = {{0, false}, {1, false}, {6, false}, {9, false}, {6, true}};
  for (const Bytes& input : inputs) {
    for (const Setting& s : settings) {
      const Bytes stream = raw_deflate(input, s.level, s.fixed);
      Result<Bytes> out = inflate(stream, DeflateVariant::kDeflate);
      ASSERT_TRUE(out.ok()) << out.message();
      EXPECT_EQ(*out, input) << "size " << input.size() << " level " << s.level;
    }
  }
}

TEST(Inflate, AcceptsInputInAnyPieceSize) {
  const Bytes input = random_bytes(70000, 3, 16);
  const Bytes stream = raw_deflate(input, 6);
  // With 1-byte pieces, codes and extra bits straddle the borders, so the decoder has to resume at
  // such points. Sixteen letters carry 4 bits each, so the stream is about 35,000 bytes or more
  // and even pieces of 4096 need several refills.
  for (std::size_t piece : {1u, 7u, 4096u}) {
    Result<Bytes> out = inflate(stream, DeflateVariant::kDeflate, piece);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(*out, input);
  }
}

// Writes a Deflate stream bit by bit, least significant bit first; Huffman codes go most
// significant bit first, as the format requires.
class BitWriter {
 public:
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) push((value >> i) & 1);
  }
  // code(1, 5) pushes 0, 0, 0, 0, 1, where bits(1, 5) pushes 1, 0, 0, 0, 0.
  void code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) push((code >> i) & 1);
  }
  void align() {
    while (bit_ != 0) push(0);
  }
  void byte(std::uint8_t b) { bits(b, 8); }
  // A symbol of the fixed literal/length code.
  void fixed_symbol(unsigned symbol) {
    // Each range has its own base: 'x' (120) becomes 0x30 + 120 = 0xA8 in 8 bits, 257 becomes 1 in
    // 7 bits, 285 becomes 0xC0 + 5 = 0xC5 in 8 bits.
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xC0 + symbol - 280, 8);
  }
  Bytes take() { return out_; }

 private:
  void push(unsigned bit) {
    // bit_ counts the bits used in the last byte; 0 means it is full or there is none yet.
    if (bit_ == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << bit_));
    bit_ = (bit_ + 1) % 8;
  }
  Bytes out_;
  unsigned bit_ = 0;
};

// A stored block of 50,000 random bytes, then a fixed-code block with two Deflate64 matches: length
// 3 at distance code 30 (32769 + 14 extra bits), and length code 285 with 16 extra bits (3 + 1000)
// at distance code 31 (49153 + 14 extra bits). Neither code exists in plain Deflate.
struct Deflate64Stream {
  Bytes stream;
  Bytes expected;
};

Deflate64Stream deflate64_stream() {
  const Bytes prefix = random_bytes(50000, 4);
  BitWriter w;
  w.bits(0, 1);  // not final
  w.bits(0, 2);  // stored
  w.align();
  const std::size_t half = prefix.size() / 2;  // two stored blocks: at most 65,535 bytes each anyway
  w.bits(static_cast<std::uint32_t>(half), 16);
  // A stored block gives its length twice, the second time complemented: 25,000, then 40,535.
  w.bits(static_cast<std::uint32_t>(half ^ 0xFFFF), 16);
  for (std::size_t i = 0; i < half; ++i) w.byte(prefix[i]);
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(static_cast<std::uint32_t>(prefix.size() - half), 16);
  w.bits(static_cast<std::uint32_t>((prefix.size() - half) ^ 0xFFFF), 16);
  for (std::size_t i = half; i < prefix.size(); ++i) w.byte(prefix[i]);
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed codes
  w.fixed_symbol(257);
  w.code(30, 5);
  w.bits(7, 14);
  w.fixed_symbol(285);
  w.bits(1000, 16);
  w.code(31, 5);
  w.bits(500, 14);
  w.fixed_symbol(256);

  Bytes expected = prefix;
  // The size is read anew for each byte, so the distance stays fixed while the output grows. The
  // second match starts at 50,003 - 49,653 = 350, so a much shorter prefix would put it before the
  // start of the output.
  for (std::size_t i = 0; i < 3; ++i) expected.push_back(expected[expected.size() - (32769 + 7)]);
  for (std::size_t i = 0; i < 1003; ++i) expected.push_back(expected[expected.size() - (49153 + 500)]);
  return {w.take(), expected};
}

TEST(Inflate, Deflate64LongMatchesAndFarDistances) {
  const Deflate64Stream s = deflate64_stream();
  Result<Bytes> out = inflate(s.stream, DeflateVariant::kDeflate64, 1000);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(*out, s.expected);
  // The same codes are invalid in plain Deflate.
  EXPECT_FALSE(inflate(s.stream, DeflateVariant::kDeflate).ok());
}

TEST(Inflate, RefusesDamagedStreams) {
  const Bytes good = raw_deflate(random_bytes(5000, 5, 8), 6);
  Bytes truncated(good.begin(), good.end() - 10);
  BitWriter reserved;
  reserved.bits(1, 1);
  reserved.bits(3, 2);  // block type 3 does not exist
  BitWriter too_far;    // a match before the start of the output
  too_far.bits(1, 1);
  too_far.bits(1, 2);
  too_far.fixed_symbol('x');
  too_far.fixed_symbol(257);  // length 3
  too_far.code(1, 5);         // distance 2
  // The block is properly closed, which leaves the distance as the sole fault: one byte is out and
  // the match reaches back two.
  too_far.fixed_symbol(256);
  BitWriter bad_stored;
  bad_stored.bits(1, 1);
  bad_stored.bits(0, 2);
  bad_stored.align();
  bad_stored.bits(5, 16);
  bad_stored.bits(5, 16);  // must be the complement
  const Bytes cases[] = {Bytes{}, truncated, reserved.take(), too_far.take(), bad_stored.take()};
  for (const Bytes& stream : cases) {
    for (DeflateVariant v : {DeflateVariant::kDeflate, DeflateVariant::kDeflate64}) {
      Result<Bytes> out = inflate(stream, v);
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.message(), "damaged");
    }
  }
}

}  // namespace
}  // namespace grix::archive
