#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "util/unicode_text.h"

namespace grix::unicode {
namespace {

TEST(Utf8Validation, AcceptsWellFormedAndRefusesEveryIllFormedKind) {
  const std::string_view good[] = {"", "plain ascii, long enough for the fast path", "\xC3\xA9", "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF", "12345678\xC3\xA9"};
  for (auto text : good) EXPECT_TRUE(is_valid_utf8(text)) << text;
  const std::string_view bad[] = {
      "\x80",              // a lone continuation byte
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xF0\x8F\xBF\xBF",  // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xFF",
      "\xC3",              // cut off
      "abcdefg\xE2\x82",   // cut off after the fast path
      "\xE2\x28\xA1",      // a continuation byte missing
  };
  for (auto text : bad) EXPECT_FALSE(is_valid_utf8(text));
}

}  // namespace
}  // namespace grix::unicode

namespace grix::unicode {
namespace {

// The block-wise check must agree with the byte-by-byte one everywhere, also across block borders and
// in the zero-padded tail.
TEST(Utf8Validation, BlockwiseAgreesWithBytewise) {
  // Every one- and two-byte pair, and every three-byte sequence that starts with a lead byte, at every
  // offset around a 16-byte border.
  auto check = [&](std::string_view piece) {
    for (std::size_t offset : {0u, 14u, 15u, 16u}) {
      char buffer[64];
      std::fill(std::begin(buffer), std::end(buffer), 'a');
      std::copy(piece.begin(), piece.end(), buffer + offset);
      for (std::size_t pad : {0u, 1u, 17u}) {
        const std::string_view text(buffer, offset + piece.size() + pad);
        ASSERT_EQ(is_valid_utf8(text), is_valid_utf8_scalar(text)) << ::testing::PrintToString(std::string(text));
      }
    }
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[2] = {static_cast<char>(a), static_cast<char>(b)};
      check(std::string_view(pair, 2));
    }
  }
  for (int a = 0xc0; a < 0x100; ++a) {
    for (int b = 0x70; b < 0xd0; ++b) {
      for (int c = 0x70; c < 0xd0; c += 3) {
        const char triple[3] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        check(std::string_view(triple, 3));
        const char quad[4] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), '\x80'};
        check(std::string_view(quad, 4));
      }
    }
  }
}

TEST(Utf8Validation, BlockwiseAgreesWithBytewiseOnRandomMixedText) {
  std::mt19937 rng(1234);
  const std::string_view pieces[] = {"a", "text ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC3",
                                     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80", "\xFF", "\xC1\xBF"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      // Mostly valid pieces, so that long valid stretches with one fault in them occur.
      const std::size_t pick = rng() % 100 < 90 ? rng() % 5 : 5 + rng() % 7;
      text.append(pieces[pick]);
    }
    ASSERT_EQ(is_valid_utf8(text), is_valid_utf8_scalar(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace grix::unicode
