#include <gtest/gtest.h>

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
