#include "util/json_scan.h"

#include <gtest/gtest.h>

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
