#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>

#include "util/cores.h"
#include "util/large_buffer.h"

namespace grix {
namespace {

// A buffer of any size gets the room asked for; what it already holds stays as it was.
TEST(ReserveLarge, GivesTheRoomAndKeepsTheContent) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, kLargeBufferBytes, 3 * kLargeBufferBytes + 12345}) {
    std::string empty;
    reserve_large(empty, size);
    EXPECT_GE(empty.capacity(), size);
    EXPECT_TRUE(empty.empty());
    empty.assign(size, 'x');  // the room can be written to its end
    EXPECT_EQ(empty.find_first_not_of('x'), std::string::npos);

    std::string text = "kept \xC3\xA9";
    reserve_large(text, size);
    EXPECT_GE(text.capacity(), size);
    EXPECT_EQ(text, "kept \xC3\xA9");

    Bytes bytes{1, 2, 3};
    reserve_large(bytes, size);
    EXPECT_GE(bytes.capacity(), size);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
  }
}

// Work is shared out over the cores the process may run on, not over every core of the machine.
TEST(UsableCores, FollowsTheAffinity) {
  std::thread([] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // this thread only, which ends here
    EXPECT_EQ(usable_cores(), 1u);
  }).join();
}

}  // namespace
}  // namespace grix
