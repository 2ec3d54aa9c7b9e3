#include "util/json_scan.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <nlohmann/json.hpp>

namespace grix::json {
namespace {

// The validator must accept exactly what a standard JSON parser accepts: it guards every payload
// the backend reads.
TEST(JsonValidate, AgreesWithNlohmannOnValidAndInvalidTexts) {
  const std::vector<std::string> cases = {
      "", " ", "1", "-", "-0", "01", "1.", ".5", "1e", "1e5", "1E+5", "1e-5", "-1.5e-7", "+1", "0x10",
      "true", "tru", "nul", "null", "false ", "  {}  ", "{}", "[]", "[1,]", "[,1]", "[1 2]", "[[[]]]",
      "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":}", "{\"a\":1", "[1", "\"abc", "\"a\"b\"",
      "\"\\u00e9\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud83d\\ude00\"", "\"\\ud800\\u0041\"", "\"\\u12\"",
      "\"\\x\"", "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\x01\"", "\"\t\"", "\"\x7f\"",
      "\"\xc3\xa9\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf0\x9f\x98\x80\"",
      "\"\xe2\x82\"", "\"\xff\"", "\xc3\xa9", "1e400", "-1e400", "1e-400", "123456789012345678901234567890",
      "[1]x", "{} {}", "[1]\n", "\f1", "1\v", "[\"a\",{\"b\":[null,true,false,-0.0e+0]}]",
      std::string(1000, '[') + std::string(1000, ']'), std::string(1000, '[') + std::string(999, ']'),
      std::string("\"a\0b\"", 5),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(validate(text).ok(), nlohmann::json::accept(text)) << "text: " << text;
  }
}

TEST(JsonValidate, ErrorsNameTheProblemAndItsPosition) {
  EXPECT_EQ(validate("{\"a\":1,\n \"b\" 2}").message(), "expected `:` at line 2 column 6");
  EXPECT_EQ(validate("[1 2]").message(), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(validate("").message(), "EOF while parsing a value at line 1 column 1");
  EXPECT_EQ(validate("1e999").message(), "number out of range at line 1 column 1");
  EXPECT_EQ(validate("\xef\xbb\xbf{}").message(), "expected value at line 1 column 1");  // no byte-order mark
  // nlohmann stops at a NUL byte; text after the value is an error here, NUL or not.
  EXPECT_EQ(validate(std::string("[1]\0", 4)).message(), "trailing characters at line 1 column 4");
}

TEST(JsonWalk, MembersAndElementsKeepDocumentOrderAndDuplicates) {
  const std::string doc = R"( {"a": [1, "x", {"b": null}], "a": 2 , "c\u0064": "\u00e9\n"} )";
  ASSERT_TRUE(validate(doc).ok());
  ValueRef object = root(doc);
  EXPECT_EQ(object.kind(), Kind::Object);
  MemberCursor members(object);
  std::string_view key;
  std::size_t key_offset = 0;
  ValueRef value;
  std::vector<std::pair<std::string, std::string>> seen;
  while (members.next(key, key_offset, value)) {
    EXPECT_EQ(doc.substr(key_offset, key.size()), key);
    EXPECT_EQ(doc.substr(value.offset, value.text.size()), value.text);
    seen.emplace_back(decode_string(key), std::string(value.text));
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"a", R"([1, "x", {"b": null}])"}));
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"a", "2"}));
  EXPECT_EQ(seen[2].first, "cd");
  EXPECT_TRUE(string_equals(R"("c\u0064")", "cd"));
  EXPECT_FALSE(string_equals(R"("cd")", "cD"));

  ElementCursor elements(root(R"([1, "x", {"b": null}, []])"));
  EXPECT_EQ(elements.count_remaining(), 4u);
  std::vector<Kind> kinds;
  ValueRef element;
  while (elements.next(element)) kinds.push_back(element.kind());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Number, Kind::String, Kind::Object, Kind::Array}));
  EXPECT_EQ(ElementCursor(root("[ ]")).count_remaining(), 0u);
}

TEST(JsonWalk, DecodesEveryEscape) {
  EXPECT_EQ(decode_string(R"("a\"b\\c\/d\b\f\n\r\t")"), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(decode_string(R"("\u00e9\u20ac\ud83d\ude00\u0000")"), std::string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0", 10));
  EXPECT_EQ(decode_string("\"\xc3\xa9 plain\""), "\xc3\xa9 plain");
}

// Strings are checked and skipped eight bytes at a time; every kind of byte that ends a plain run
// is put at every position of a block and across the end of one, in a member's value so that the
// walk over the object has to skip it too. Each piece is either valid (and decodes to `decoded`) or
// refused with `error` at `error_at` bytes into the piece.
struct StringPiece {
  StringPiece(std::string raw_text, std::string decoded_text) : raw(std::move(raw_text)), decoded(std::move(decoded_text)) {}
  StringPiece(std::string raw_text, std::string decoded_text, std::string error_text, std::size_t at)
      : raw(std::move(raw_text)), decoded(std::move(decoded_text)), error(std::move(error_text)), error_at(at) {}
  std::string raw;
  std::string decoded;
  std::string error;
  std::size_t error_at = 0;
};

std::vector<StringPiece> string_pieces() {
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
  return {
      {R"(\")", "\""}, {R"(\\)", "\\"}, {R"(\/)", "/"}, {R"(\b)", "\b"}, {R"(\f)", "\f"}, {R"(\n)", "\n"},
      {R"(\r)", "\r"}, {R"(\t)", "\t"}, {R"(\u00e9)", "\xC3\xA9"}, {R"(\u0000)", std::string("\0", 1)},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"}, {R"(\\\")", "\\\""}, {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, {"\x7F", "\x7F"}, {" ", " "},
      {std::string("\0", 1), "", control, 0}, {"\x01", "", control, 0}, {"\x1F", "", control, 0},
      {"\n", "", control, 0}, {"\t", "", control, 0},
      {R"(\x)", "", "invalid escape", 1}, {R"(\u12g4)", "", "invalid escape", 4},
      {R"(\udc00)", "", "lone trailing surrogate in hex escape", 5},
      {R"(\ud800x)", "", "lone leading surrogate in hex escape", 5},
      {R"(\ud800\u0041)", "", "lone leading surrogate in hex escape", 11},
      {"\x80", "", "invalid unicode code point", 0}, {"\xC3\x28", "", "invalid unicode code point", 0},
      {"\xC0\x80", "", "invalid unicode code point", 0}, {"\xED\xA0\x80", "", "invalid unicode code point", 0},
      {"\xF4\x90\x80\x80", "", "invalid unicode code point", 0}, {"\xE2\x82\"", "", "invalid unicode code point", 0},
      {"\xFF", "", "invalid unicode code point", 0},
  };
}

// One piece inside a string, `before` bytes after its opening quote and `after` bytes before its end:
// checked as nlohmann does, with the error at the piece's own position, or decoded to the piece's text,
// and skipped by the cursor to the next member.
void expect_piece_read_alike(const StringPiece& piece, std::size_t before, std::size_t after) {
  const std::string before_value = R"({"key":")";
  const std::string inner = std::string(before, 'a') + piece.raw + std::string(after, 'b');
  const std::string doc = before_value + inner + R"(","next":[1]})";
  const std::string label = "piece " + piece.raw + " before " + std::to_string(before) + " after " +
                            std::to_string(after);
  if (doc.find('\0') == std::string::npos) {
    EXPECT_EQ(validate(doc).ok(), nlohmann::json::accept(doc)) << label;
  }
  auto members = validate_with_members(doc);
  if (!piece.error.empty()) {
    const std::size_t at = before_value.size() + before + piece.error_at;
    EXPECT_EQ(validate(doc).message(), piece.error + position_suffix(doc, at)) << label;
    EXPECT_EQ(members.message(), validate(doc).message()) << label;
    return;
  }
  ASSERT_TRUE(members.ok()) << label << ": " << members.message();
  ASSERT_EQ(members->size(), 2u) << label;
  EXPECT_EQ(decode_string((*members)[0].value.text), std::string(before, 'a') + piece.decoded + std::string(after, 'b'))
      << label;
  EXPECT_EQ((*members)[1].value.text, "[1]") << label;
  // The cursor skips the same string to the same next member.
  MemberCursor cursor(root(doc));
  std::string_view key;
  std::size_t key_offset = 0;
  ValueRef value;
  ASSERT_TRUE(cursor.next(key, key_offset, value)) << label;
  EXPECT_EQ(value.text, "\"" + inner + "\"") << label;
  ASSERT_TRUE(cursor.next(key, key_offset, value)) << label;
  EXPECT_EQ(key, R"("next")") << label;
  EXPECT_EQ(value.text, "[1]") << label;
}

TEST(JsonStrings, EveryPieceAtEveryPositionOfABlock) {
  for (const StringPiece& piece : string_pieces()) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after : {0, 1, 6, 7, 8, 9, 15, 16, 17}) expect_piece_read_alike(piece, before, after);
    }
  }
}

// Two pieces in one string long enough to be passed over the quick way, among accented text: the
// first problem in the text is the one reported (an ill-formed character before a bad escape, or
// after it), at its own position, and a string with none decodes to both pieces.
TEST(JsonStrings, TwoPiecesInALongStringReportTheFirstProblem) {
  const std::string before_value = R"({"key":")";
  const std::string accented = "Gr\xC3\xBC\xC3\x9F" "e \xC3\xBC" "ber na\xC3\xAF" "ve \xF0\x9F\x98\x80 ";
  const std::string lead = accented + accented;
  const std::vector<StringPiece> pieces = string_pieces();
  for (const StringPiece& first : pieces) {
    for (const StringPiece& second : pieces) {
      for (std::size_t gap : {0, 5, 16, 17}) {
        const std::string between = std::string(gap, 'g');
        const std::string inner = lead + first.raw + between + second.raw + accented;
        const std::string doc = before_value + inner + R"(","next":[1]})";
        const std::string label = "pieces " + first.raw + " and " + second.raw + " gap " + std::to_string(gap);
        const std::size_t first_at = before_value.size() + lead.size();
        const std::size_t second_at = first_at + first.raw.size() + gap;
        auto members = validate_with_members(doc);
        if (!first.error.empty()) {
          EXPECT_EQ(members.message(), first.error + position_suffix(doc, first_at + first.error_at)) << label;
          EXPECT_EQ(validate(doc).message(), members.message()) << label;
        } else if (!second.error.empty()) {
          EXPECT_EQ(members.message(), second.error + position_suffix(doc, second_at + second.error_at)) << label;
          EXPECT_EQ(validate(doc).message(), members.message()) << label;
        } else {
          ASSERT_TRUE(members.ok()) << label << ": " << members.message();
          ASSERT_EQ(members->size(), 2u) << label;
          EXPECT_EQ(decode_string((*members)[0].value.text), lead + first.decoded + between + second.decoded + accented)
              << label;
          EXPECT_EQ((*members)[1].value.text, "[1]") << label;
        }
      }
    }
  }
}

// Long strings are worked through 64 bytes at a time: every piece across every place of the first
// blocks' edges, with what is left after it shorter or longer than a block.
TEST(JsonStrings, EveryPieceAcrossTheEdgesOfLongBlocks) {
  for (const StringPiece& piece : string_pieces()) {
    for (std::size_t before = 50; before <= 140; ++before) {
      for (std::size_t after : {0, 1, 2, 30, 70}) expect_piece_read_alike(piece, before, after);
    }
  }
}

// Random strings dense with backslash runs of every length, escaped quotes, escapes of every kind,
// bad escapes, control characters and non-ASCII characters, long enough to be worked through 64
// bytes at a time: accepted exactly when a standard parser accepts them and decoded alike; a
// problem is reported at the same place when everything after its byte is replaced.
TEST(JsonStrings, RandomEscapeHeavyStringsAgreeWithAStandardParser) {
  const std::vector<std::string> pieces = {"a", "bc", R"(\")", R"(\\)", R"(\\\")", R"(\\\\)", R"(\/)", R"(\n)",
                                           R"(\t)", R"(\u00e9)", R"(\ud83d\ude00)", "\\x", "\\", "\\\\\\",
                                           "\x01", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80",
                                           "u", "\"", " "};
  std::mt19937_64 rng(20261218);
  for (int round = 0; round < 4000; ++round) {
    std::string inner;
    const std::size_t length = 60 + rng() % 200;
    while (inner.size() < length) {
      // Mostly pieces a well-formed text has, so that strings get long before a problem ends them.
      const std::size_t pick = rng() % 100 < 97 ? rng() % 11 : rng() % pieces.size();
      inner += pieces[pick];
    }
    const std::string doc = "[\"" + inner + "\",1]";
    const Status checked = validate(doc);
    ASSERT_EQ(checked.ok(), nlohmann::json::accept(doc)) << "round " << round << ": " << doc;
    if (checked.ok()) {
      ElementCursor elements(root(doc));
      ValueRef element;
      ASSERT_TRUE(elements.next(element));
      EXPECT_EQ(decode_string(element.text), nlohmann::json::parse(doc)[0].get<std::string>()) << "round " << round;
      continue;
    }
    const std::string message = checked.message();
    const std::size_t column_at = message.rfind("column ");
    ASSERT_NE(column_at, std::string::npos) << message;
    const std::size_t at = std::stoul(message.substr(column_at + 7)) - 1;
    if (message.find("EOF") != std::string::npos || at + 1 >= doc.size()) continue;
    const std::string cut = doc.substr(0, at + 1) + std::string(70, 'z') + "\"]";
    EXPECT_EQ(validate(cut).message(), message) << "round " << round << ": " << doc;
  }
}

// A long string decoded in pieces on several threads, against the same string decoded whole and
// against a standard parser: every escape and character across every piece edge, and stretches in
// which no piece can start (hex digits, backslashes, escapes only).
TEST(JsonStrings, DecodedInPiecesOnSeveralThreadsMatchesWhole) {
  constexpr std::size_t kChunk = 16;
  const DecodeWork in_pieces{kChunk, 4};
  const DecodeWork whole{std::numeric_limits<std::size_t>::max(), 1};
  std::vector<std::string> bodies = {std::string(2 * kChunk - 1, 'x'), std::string(2 * kChunk, 'x'),
                                     std::string(2 * kChunk + 1, 'x'), std::string(10 * kChunk, 'a'),
                                     std::string(12 * kChunk, '\\')};
  std::string escapes;
  while (escapes.size() < 10 * kChunk) escapes += R"(\u00e9\n\"\ud83d\ude00)";
  bodies.push_back(escapes);
  for (const std::string piece : {R"(\")", R"(\\)", R"(\/)", R"(\n)", R"(\u00e9)", R"(\ud83d\ude00)", "\xC3\xA9",
                                  "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    for (std::size_t over = 0; over <= piece.size(); ++over) {
      std::string body;
      for (std::size_t edge = kChunk; edge <= 8 * kChunk; edge += kChunk) {
        body.append(edge - over - body.size(), 'x');
        body += piece;
      }
      bodies.push_back(body + "tail");
    }
  }
  for (const std::string& body : bodies) {
    const std::string quoted = "\"" + body + "\"";
    ASSERT_TRUE(validate(quoted).ok()) << quoted;
    const std::string expected = nlohmann::json::parse(quoted).get<std::string>();
    EXPECT_EQ(decode_string(quoted, in_pieces), expected) << quoted;
    EXPECT_EQ(decode_string(quoted, whole), expected) << quoted;
  }
}

// A quote ends a string wherever it falls in a block, and an escaped one never does.
TEST(JsonStrings, QuotesAndBackslashesAtEveryPositionEndOrContinueTheString) {
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      text[at] = '"';
      std::string escaped = text;
      escaped.insert(at, 1, '\\');  // the quote escaped: one string
      const std::string doc = "[\"" + escaped + "\",\"" + text.substr(0, at) + "\"]";
      ASSERT_TRUE(validate(doc).ok()) << doc;
      ElementCursor elements(root(doc));
      ValueRef element;
      ASSERT_TRUE(elements.next(element)) << doc;
      EXPECT_EQ(decode_string(element.text), text) << doc;
      ASSERT_TRUE(elements.next(element)) << doc;
      EXPECT_EQ(decode_string(element.text), text.substr(0, at)) << doc;
      EXPECT_FALSE(elements.next(element)) << doc;
      // The unescaped quote ends the string early: what follows it is not JSON.
      EXPECT_EQ(validate("[\"" + text + "\"]").message(),
                "expected `,` or `]` at line 1 column " + std::to_string(at + 4))
          << doc;
    }
  }
}

// Plain strings around the word size and far beyond it, with a special byte at their very end.
TEST(JsonStrings, LongStringsAroundTheWordSize) {
  const std::size_t mib = std::size_t{1} << 20;
  for (std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{15}, std::size_t{16},
                             std::size_t{17}, mib - 1, mib, mib + 1}) {
    const std::string plain(length, 'p');
    for (const std::string& last : {std::string(), std::string("\xC3\xA9"), std::string(R"(\")")}) {
      const std::string doc = R"({"a":")" + plain + last + R"(","b":true})";
      auto members = validate_with_members(doc);
      ASSERT_TRUE(members.ok()) << length << ": " << members.message();
      ASSERT_EQ(members->size(), 2u);
      EXPECT_EQ(decode_string((*members)[0].value.text), plain + (last == R"(\")" ? "\"" : last)) << length;
      EXPECT_EQ((*members)[1].value.text, "true");
    }
    const std::string control = R"({"a":")" + plain + "\x1F\"}";
    EXPECT_EQ(validate(control).message(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(7 + length))
        << length;
    const std::string unterminated = "\"" + plain;
    EXPECT_EQ(validate(unterminated).message(),
              "EOF while parsing a string at line 1 column " + std::to_string(2 + length))
        << length;
  }
}

// The members noted during the check are the ones the cursor walks to, for any document.
TEST(JsonMembers, ListedWhileCheckingAsTheCursorFindsThem) {
  const std::vector<std::string> docs = {
      "{}", " { } ", R"({"a":1})", R"({"a":1,"a":2})", R"( {"a" : [1, {"b": [ ]}] , "c":{} ,"d":"x\"y", "e":-0.5e1 })",
      R"({"k":{"k":{"k":1}},"n":null,"t":true,"f":false,"s":""})", R"({"\u0061":[[],[[]]],"b":{"c":{}}})",
      "{\n\t\"a\"\r\n:\n1\n}\n",
  };
  for (const std::string& doc : docs) {
    auto members = validate_with_members(doc);
    ASSERT_TRUE(members.ok()) << doc << ": " << members.message();
    MemberCursor cursor(root(doc));
    std::string_view key;
    std::size_t key_offset = 0;
    ValueRef value;
    std::size_t i = 0;
    while (cursor.next(key, key_offset, value)) {
      ASSERT_LT(i, members->size()) << doc;
      const Member& member = (*members)[i++];
      EXPECT_EQ(member.raw_key, key) << doc;
      EXPECT_EQ(member.key_offset, key_offset) << doc;
      EXPECT_EQ(member.value.text, value.text) << doc;
      EXPECT_EQ(member.value.offset, value.offset) << doc;
    }
    EXPECT_EQ(i, members->size()) << doc;
  }
  // Anything but an object has no members; a document that is not JSON has the check's error.
  for (const std::string doc : {"[1,{\"a\":2}]", "\"{}\"", "5", "null"}) {
    auto members = validate_with_members(doc);
    ASSERT_TRUE(members.ok()) << doc;
    EXPECT_TRUE(members->empty()) << doc;
  }
  for (const std::string doc : {R"({"a":1,})", R"({"a":1} x)", R"({"a":[1})", "{\"a\":\"\x01\"}"}) {
    EXPECT_EQ(validate_with_members(doc).message(), validate(doc).message()) << doc;
  }
}

TEST(JsonNumbers, IntegersUntilTheyOverflowThenFloatingPoint) {
  struct Case {
    std::string text;
    Number::Type type;
    std::string described;
  };
  const std::vector<Case> cases = {
      {"0", Number::Type::Unsigned, "integer `0`"},
      {"18446744073709551615", Number::Type::Unsigned, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Type::Float, "floating point `18446744073709552000.0`"},
      {"-9223372036854775808", Number::Type::Negative, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Type::Float, "floating point `-9223372036854776000.0`"},
      {"-0", Number::Type::Unsigned, "integer `0`"},
      {"2.0", Number::Type::Float, "floating point `2.0`"},
      {"1e2", Number::Type::Float, "floating point `100.0`"},
      {"3.5", Number::Type::Float, "floating point `3.5`"},
      {"1e-3", Number::Type::Float, "floating point `0.001`"},
      {"1e-400", Number::Type::Float, "floating point `0.0`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_number(c.text).type, c.type) << c.text;
    EXPECT_EQ(describe(ValueRef{c.text, 0}), c.described) << c.text;
  }
  EXPECT_EQ(read_number("-9223372036854775808").i, INT64_MIN);
}

TEST(JsonDescribe, NamesEachKindOfValue) {
  EXPECT_EQ(describe(root("null")), "null");
  EXPECT_EQ(describe(root("true")), "boolean `true`");
  EXPECT_EQ(describe(root(R"("a\"b\n")")), R"(string "a\"b\n")");
  EXPECT_EQ(describe(root("[1]")), "sequence");
  EXPECT_EQ(describe(root("{}")), "map");
  EXPECT_EQ(invalid_type(root("5"), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value(root("256"), "u8"), "invalid value: integer `256`, expected u8");
  const std::string long_text = "\"" + std::string(300, 'x') + "\"";
  EXPECT_EQ(describe(root(long_text)), "string \"" + std::string(200, 'x') + "...\"");
}

TEST(JsonPosition, CountsLinesAndBytesFromOne) {
  const std::string doc = "{\n  \"a\": 1\n}";
  EXPECT_EQ(position_suffix(doc, 0), " at line 1 column 1");
  EXPECT_EQ(position_suffix(doc, doc.find('1')), " at line 2 column 8");
}

}  // namespace
}  // namespace grix::json
