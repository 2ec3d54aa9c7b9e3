#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "util/unicode_text.h"

namespace grix::json {
namespace {

// The form the page has always received: nlohmann's compact dump with ill-formed UTF-8 replaced.
// It stays here as the reference every text is compared with.
std::string reference(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string as_json(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

// Every class of character with the exact bytes expected, so a change on both sides shows too.
TEST(JsonWriterStrings, EveryEscapeClassHasItsFixedForm) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x0b\x0e\x1b", R"("\u000b\u000e\u001b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"a/b</script>", R"("a/b</script>")"},
      {"\x7f", "\"\x7f\""},
      {"Grüße €", "\"Grüße €\""},
      {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},  // 4 bytes, U+10FFFF
      {"\x80", "\"\xEF\xBF\xBD\""},                          // a stray continuation byte
      {"a\xC0\x80z", "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\""},      // overlong: two ill-formed bytes
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},       // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xF5\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x\xE2\x82", "\"x\xEF\xBF\xBD\""},                    // cut off at the end: one replacement
      {"\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},              // cut off by an ASCII byte, which stays
      {"\xF0\x9F\x98\"", "\"\xEF\xBF\xBD\\\"\""},            // ... or by a quote, which is escaped
      {"\xC3\xC3\xA9", "\"\xEF\xBF\xBD\xC3\xA9\""},          // a lead byte cut off by another character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_json(c.text), c.expected) << "text: " << c.text;
    EXPECT_EQ(as_json(c.text), reference(c.text)) << "text: " << c.text;
    EXPECT_EQ(quoted_size(c.text), c.expected.size()) << "text: " << c.text;
  }
}

// The fast loop reads 8 bytes at a time: every class of byte at every position of a block, and at
// the cut-off end of a text.
TEST(JsonWriterStrings, SpecialBytesAtEveryPositionOfABlock) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string("\0", 1), "\x1f", "\x7f", "é", "😀",
                                             "\x80", "\xE2\x82", "\xF0\x9F\x98"};
  for (const std::string& special : specials) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9}) {
        const std::string text = std::string(before, 'a') + special + std::string(after, 'b');
        EXPECT_EQ(as_json(text), reference(text)) << before << " " << after;
      }
    }
  }
}

// Texts long enough to have their UTF-8 checked apart and be written a block at a time: every
// class of byte at every position of a 16-byte block, in accented text or plain text, appended
// after what the output already holds, against the reference.
TEST(JsonWriterStrings, LongTextsWithEverySpecialByteMatchTheReference) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", "\b", "\r", "\t", "\f", std::string("\0", 1),
                                             "\x1f", "\x0b", "\x7f", "/", "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "\xF0\x9F\x98", "\xC0\x80",
                                             "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  const std::string accented = "Gr\xC3\xBC\xC3\x9F" "e \xC3\xBC" "ber na\xC3\xAF" "ve \"quoted\" C:\\path ";
  for (const std::string& stretch : {std::string(70, 'p'), accented + accented + accented}) {
    for (const std::string& special : specials) {
      for (std::size_t before = 0; before <= 17; ++before) {
        const std::string text = stretch + std::string(before, 'a') + special + stretch.substr(0, 20 + before);
        const std::string expected = reference(text);
        std::string out = "[1,";
        append_quoted(out, text);
        EXPECT_EQ(out, "[1," + expected) << "special " << special << " before " << before;
        EXPECT_EQ(quoted_size(text), expected.size()) << "special " << special << " before " << before;
      }
    }
  }
}

TEST(JsonWriterValues, NumbersBooleansNullAndNesting) {
  Writer out;
  out.begin_object();
  out.member("min", std::numeric_limits<std::int64_t>::min());
  out.member("max", std::numeric_limits<std::int64_t>::max());
  out.member("umax", std::numeric_limits<std::uint64_t>::max());
  out.member("u32", std::uint32_t{4294967295U});
  out.member("zero", 0);
  out.member("yes", true);
  out.member("no", false);
  out.member("none", std::optional<std::string>());
  out.member("some", std::optional<std::string>("x"));
  out.member("nothing", nullptr);
  out.member("empty_list", std::vector<std::string>());
  out.member("list", std::vector<std::string>{"a", "", "\"b\""});
  out.member("nested", std::vector<std::vector<std::int64_t>>{{}, {1, -2}, {}});
  out.key("empty_object");
  out.begin_object();
  out.end_object();
  out.key("k\"ey\n");
  out.string("");
  out.end_object();

  nlohmann::ordered_json expected;
  expected["min"] = std::numeric_limits<std::int64_t>::min();
  expected["max"] = std::numeric_limits<std::int64_t>::max();
  expected["umax"] = std::numeric_limits<std::uint64_t>::max();
  expected["u32"] = std::uint32_t{4294967295U};
  expected["zero"] = 0;
  expected["yes"] = true;
  expected["no"] = false;
  expected["none"] = nullptr;
  expected["some"] = "x";
  expected["nothing"] = nullptr;
  expected["empty_list"] = nlohmann::ordered_json::array();
  expected["list"] = std::vector<std::string>{"a", "", "\"b\""};
  expected["nested"] = std::vector<std::vector<std::int64_t>>{{}, {1, -2}, {}};
  expected["empty_object"] = nlohmann::ordered_json::object();
  expected["k\"ey\n"] = "";
  EXPECT_EQ(out.take(), reference(expected));
}

TEST(JsonWriterValues, TopLevelValuesAndEmptyContainers) {
  EXPECT_EQ(to_text(std::string("a\tb")), R"("a\tb")");
  EXPECT_EQ(to_text(std::int64_t{-42}), "-42");
  EXPECT_EQ(to_text(true), "true");
  EXPECT_EQ(to_text(nullptr), "null");
  EXPECT_EQ(to_text(std::optional<std::int64_t>()), "null");
  EXPECT_EQ(to_text(std::vector<std::string>()), "[]");
  EXPECT_EQ(to_text(std::vector<bool>{true, false}), "[true,false]");
  Writer out;
  out.begin_array();
  out.begin_object();
  out.end_object();
  out.begin_object();
  out.end_object();
  out.end_array();
  EXPECT_EQ(out.take(), "[{},{}]");
}

// A random text that is mostly plain with every troublesome kind of byte mixed in: fragments of
// characters, escapes, runs long enough for the fast loop.
std::string random_text(std::mt19937_64& rng) {
  static const std::vector<std::string> pieces = {
      "a", "plain words ", "0123456789abcdef", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
      std::string("\0", 1), "é", "€", "😀", "\xC3", "\xA9", "\xE2\x82", "\xF0\x9F", "\x80", "\xBF",
      "\xC0", "\xC1", "\xED\xA0", "\xED\x9F\xBF", "\xF4\x90", "\xF4\x8F", "\xF5", "\xFE", "\xFF", "\xE0\xA0",
  };
  std::string text;
  const std::size_t count = rng() % 40;
  for (std::size_t i = 0; i < count; ++i) {
    if (rng() % 4 == 0) {
      text.push_back(static_cast<char>(rng() & 0xFF));  // any byte at all
    } else {
      text += pieces[rng() % pieces.size()];
    }
  }
  return text;
}

// The writer against the reference on random texts and records; the measure and the in-place form
// agree with both.
TEST(JsonWriterProperty, RandomTextsAndRecordsMatchTheReference) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(rng);
    const std::string expected = reference(text);
    ASSERT_EQ(as_json(text), expected) << "round " << round;
    ASSERT_EQ(quoted_size(text), expected.size()) << "round " << round;

    // In place, with no room in front of the text, too little for its escapes, just enough, and more.
    const bool valid = unicode::is_valid_utf8(text);
    const std::size_t needed = expected.size() - text.size() - 1;  // the room that avoids any copy
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, needed / 2, needed, needed + 3}) {
      std::string buffer(offset, '#');
      buffer += text;
      buffer += "tail";  // bytes after the text are not part of it
      ASSERT_EQ(quote_in_place_if_utf8(buffer, offset, text.size()), valid) << "round " << round;
      if (valid) {
        ASSERT_EQ(buffer, expected) << "round " << round << " offset " << offset;
      }
    }

    // A record of random keys and values.
    Writer out;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    out.begin_object();
    for (std::uint64_t members = rng() % 5; members > 0; --members) {
      const std::string key = random_text(rng);
      if (object.contains(key)) continue;  // the reference keeps one member per key
      const std::int64_t number = static_cast<std::int64_t>(rng());
      const std::vector<std::string> list{random_text(rng), random_text(rng)};
      switch (rng() % 3) {
        case 0:
          out.member(key, number);
          object[key] = number;
          break;
        case 1:
          out.member(key, list);
          object[key] = list;
          break;
        default:
          out.member(key, std::optional<std::string>());
          object[key] = nullptr;
          break;
      }
    }
    out.end_object();
    ASSERT_EQ(out.take(), reference(object)) << "round " << round;
  }
}

TEST(JsonWriterInPlace, LongTextWithEscapesMovesWithoutACopy) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "line \"" + std::to_string(i) + "\" \xC3\xBC\n";
  const std::string expected = reference(text);
  const std::size_t room = expected.size() - 1 - text.size();
  std::string buffer(room, '\0');
  buffer += text;
  buffer.reserve(expected.size());  // the closing quote goes one byte past the text
  const char* storage = buffer.data();
  ASSERT_TRUE(quote_in_place_if_utf8(buffer, room, text.size()));
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(buffer, expected);
}

// Escapes that outgrow the room in front of the text, at its start, in its middle and at its end:
// the string goes to a buffer of its own.
TEST(JsonWriterInPlace, RoomRunningOutWritesTheStringApart) {
  const std::string plain(100000, 'p');
  for (const std::string& text : {std::string(5000, '"') + plain, plain + std::string(5000, '\x01') + plain,
                                  plain + std::string(5000, '\n'), std::string(3000, '\\') + "\xF0\x9F\x98\x80"}) {
    for (std::size_t room : {std::size_t{1}, std::size_t{64}, std::size_t{4999}}) {
      std::string buffer(room, '\0');
      buffer += text;
      ASSERT_TRUE(quote_in_place_if_utf8(buffer, room, text.size()));
      EXPECT_EQ(buffer, reference(text)) << room;
    }
  }
}

TEST(JsonWriterInPlace, IllFormedTextIsRefused) {
  for (const std::string& text : {std::string("ok\xC3"), std::string("\xED\xA0\x80"),
                                  std::string(50000, '"') + "\xFF", std::string(20, 'a') + "\x80" + std::string(20, 'b')}) {
    for (std::size_t room : {std::size_t{0}, std::size_t{8}, std::size_t{200000}}) {
      std::string buffer(room, ' ');
      buffer += text;
      EXPECT_FALSE(quote_in_place_if_utf8(buffer, room, text.size())) << room;
    }
  }
  std::string empty;
  ASSERT_TRUE(quote_in_place_if_utf8(empty, 0, 0));
  EXPECT_EQ(empty, "\"\"");
}

// The text cut into chunks that several threads check, measure and write, against the one-core
// writer, with small chunks so that every edge is reached: sizes around a chunk and around the
// chunks all threads take at once, characters and escapes across every chunk edge, ill-formed bytes
// in the first, a middle and the last chunk. Each text is quoted with room for its escapes in front
// (written over itself), with more room than the whole string, and with none (written apart).
TEST(JsonWriterInPlace, ChunkedOnSeveralThreadsMatchesOneCore) {
  constexpr std::size_t kChunk = 16;
  constexpr unsigned kThreads = 4;
  const QuoteWork chunked{kChunk, kThreads};
  const QuoteWork one_core{std::numeric_limits<std::size_t>::max(), 1};

  std::vector<std::string> texts = {"", "a", "\"", "\x01", "\xC3\xA9", "\x80"};
  // Exact sizes, with an escape of each size every few bytes.
  const std::string pattern = "ab\"cd\\ef\ngh\x01";
  for (std::size_t size : {kChunk - 1, kChunk, kChunk + 1, kThreads * kChunk - 1, kThreads * kChunk,
                           kThreads * kChunk + 1, 3 * kThreads * kChunk + 5}) {
    std::string text;
    while (text.size() < size) text += pattern;
    texts.push_back(text.substr(0, size));
  }
  // A character or an escape across every chunk edge: starting on it, each byte over it, ending on it.
  for (const std::string piece : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\"", "\\", "\x01", "\n"}) {
    for (std::size_t over = 0; over <= piece.size(); ++over) {
      std::string text;
      for (std::size_t edge = kChunk; edge <= 3 * kThreads * kChunk; edge += kChunk) {
        text.append(edge - over - text.size(), 'x');
        text += piece;
      }
      texts.push_back(text + "tail");
    }
  }
  // Ill-formed bytes in the first, a middle and the last chunk, and cut-off characters at an edge.
  const std::string plain = std::string(2 * kThreads * kChunk, 'p');
  for (const std::string bad : {"\xFF", "\x80", "\xE2\x82", "\xED\xA0\x80", "\x80\x80\x80\x80\x80"}) {
    for (std::size_t at : {std::size_t{3}, kThreads * kChunk + 7, plain.size() - 1}) {
      texts.push_back(plain.substr(0, at) + bad + plain.substr(at));
    }
    texts.push_back(plain.substr(0, kChunk - bad.size()) + bad + plain.substr(kChunk));
    texts.push_back(plain.substr(0, kChunk - 1) + bad + plain.substr(kChunk));
  }

  for (const std::string& text : texts) {
    const bool valid = unicode::is_valid_utf8(text);
    const std::string expected = as_json(text);
    const std::size_t just_enough = expected.size() - 1 - text.size();
    for (std::size_t room : {just_enough, expected.size() + 40, std::size_t{0}}) {
      for (const QuoteWork& work : {chunked, one_core}) {
        std::string buffer(room, '#');
        buffer += text;
        buffer += "after";
        ASSERT_EQ(quote_in_place_if_utf8(buffer, room, text.size(), work), valid)
            << "text: " << text << " room " << room << " threads " << work.threads;
        if (valid) {
          ASSERT_EQ(buffer, expected) << "room " << room << " threads " << work.threads;
        }
      }
    }
  }
}

}  // namespace
}  // namespace grix::json
