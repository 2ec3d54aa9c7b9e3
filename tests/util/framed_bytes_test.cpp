/*
 * Checks a buffer that holds a value somewhere inside it and can hand it out with free room before
 * and after. The parameterized cases ask for such a frame and compare its size, its value and
 * whether it still lies in the original memory. The remaining tests cover taking the value out and
 * releasing it, after which the object is empty.
 */
#include "util/framed_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace grix {
namespace {

std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(as_text(bytes)); }

struct FrameCase {
  const char* what;
  std::string buffer;
  std::size_t offset, size, before, after;
  bool in_place;  // the framed span lies in the original buffer
};

class FramedBytesFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(FramedBytesFrame, GivesTheValueWithTheRoomAskedForAroundIt) {
  const FrameCase& c = GetParam();
  std::string buffer = c.buffer;
  // Taken before the move below, to tell later whether the frame lies in this same memory.
  const char* original = buffer.data();
  const std::string value = buffer.substr(c.offset, c.size);
  FramedBytes framed(std::move(buffer), c.offset, c.size);
  const std::span<std::uint8_t> frame = framed.frame(c.before, c.after);
  ASSERT_EQ(frame.size(), c.before + c.size + c.after);
  EXPECT_EQ(text_of(frame.subspan(c.before, c.size)), value);
  EXPECT_EQ(text_of(framed.view()), value);
  // The size comes from c.buffer, since the local buffer has been moved from.
  EXPECT_EQ(reinterpret_cast<const char*>(frame.data()) >= original &&
                reinterpret_cast<const char*>(frame.data()) < original + c.buffer.size(),
            c.in_place);
}

// Buffers longer than a short string's inline storage, so that a move keeps the heap buffer.
const std::string kHead(40, 'h');
const std::string kTail(40, 't');

// Each case asks for 12 bytes before and 16 after, so a 5-byte value needs 33 in total. What
// counts is the whole buffer, not the room on each side: 40 + 5 = 45 fits after moving the value,
// 12 + 5 + 15 = 32 does not. The empty value needs only 28 of its 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramedBytesFrame,
    testing::Values(
        FrameCase{"room on both sides", kHead + "VALUE" + kTail, 40, 5, 12, 16, true},
        FrameCase{"nothing behind: the value moves towards the front", kHead + "VALUE", 40, 5, 12, 16, true},
        FrameCase{"nothing ahead: the value moves towards the back", "VALUE" + kTail, 0, 5, 12, 16, true},
        FrameCase{"exactly the room needed", std::string(12, 'h') + "VALUE" + std::string(16, 't'), 12, 5, 12, 16, true},
        FrameCase{"one byte short: a new buffer", std::string(12, 'h') + "VALUE" + std::string(15, 't'), 12, 5, 12, 16, false},
        FrameCase{"an empty value", kHead, 40, 0, 12, 16, true}),
    [](const testing::TestParamInfo<FrameCase>& case_info) {
      std::string name;
      // Test names allow only letters, digits and underscores, so the spaces and colons are
      // replaced.
      for (const char c : std::string(case_info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(FramedBytes, AWholeBufferIsTheValueAndFramesIntoANewBuffer) {
  FramedBytes framed(to_bytes("abc"));
  EXPECT_EQ(text_of(framed.view()), "abc");
  const std::span<std::uint8_t> frame = framed.frame(2, 1);
  EXPECT_EQ(frame.size(), 6u);
  EXPECT_EQ(text_of(frame.subspan(2, 3)), "abc");
}

TEST(FramedBytes, TakesTheBufferItselfWhenItHoldsOnlyTheValueElseACopy) {
  Bytes whole = to_bytes("whole value");
  // An equal address at the end shows that neither the move in nor the taking out copied the
  // bytes.
  const std::uint8_t* at = whole.data();
  FramedBytes alone(std::move(whole));
  const Bytes taken = alone.take_bytes();
  EXPECT_EQ(taken.data(), at);
  EXPECT_EQ(alone.size(), 0u);

  FramedBytes inside(kHead + "part" + kTail, 40, 4);
  EXPECT_EQ(text_of(inside.take_bytes()), "part");
  EXPECT_EQ(inside.size(), 0u);
}

TEST(FramedBytes, ReleaseEmptiesIt) {
  FramedBytes framed(kHead + "part", 40, 4);
  framed.release();
  EXPECT_EQ(framed.size(), 0u);
  EXPECT_TRUE(framed.view().empty());
}

}  // namespace
}  // namespace grix
