/*
 * Checks how plain text is drawn from note bodies and how that text becomes a search index that is
 * built, serialized, saved and loaded. The one-pass reader is held against a slower reading that
 * parses the whole document first, on chosen cases, on random and damaged input and on stored
 * editor documents. The vault tests then damage rows and files to separate what costs one entry
 * its text from what fails the whole rebuild. Both forms of the rebuild, entries and finished
 * JSON, must agree, and a failed save must leave the earlier index loadable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include <nlohmann/json.hpp>

#include "notes/search_index.h"
#include "crypto/random.h"
#include "notes/body_text.h"
#include "notes/notes.h"
#include "support/unlocked_vault.h"
#include "util/file_io.h"
#include "util/json_writer.h"
#include "util/unicode_text.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {


using testing::UnlockedVault;

// Wraps the inner text in arrays without parsing it: nested(2, "1") gives [[1]]. An object inside
// adds one more level of its own.
std::string nested(std::size_t depth, const std::string& inner) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "[";
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += "]";
  return text;
}

// One body and the text expected from it. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct BodyCase {
  const char* name;
  std::string body;
  std::string text;
  bool is_json = true;  // false: the body counts as plain text
};

// Carries no state; it only ties the cases below to the test body.
class BodyText : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyText, FollowsTheExtractionRule) {
  const BodyCase& c = GetParam();
  EXPECT_EQ(body_text_of(c.body), c.text);
  if (c.is_json) {
    // The one-pass reader and the rule over a parsed document agree.
    auto parsed = nlohmann::json::parse(c.body, nullptr, false);
    // A case marked as JSON must really parse, or the comparison after it would prove nothing.
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(body_text_of(c.body), std::string(unicode::trim_white_space(extract_text(parsed))));
  }
}

// Three outcomes are covered. Valid JSON gives its text nodes joined by single spaces and then
// trimmed, so "a", "" and "b" become "a  b" with two spaces. A body that is not accepted as JSON
// is its own text, untrimmed. Bytes that are not UTF-8 give an empty text wherever they stand,
// even under an ignored key. For the depth limit, 126 arrays around one object make 127 levels,
// which is accepted, and 127 arrays make 128, which is not. The length 13 keeps the NUL after the
// 12 characters of JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyText,
    ::testing::Values(
        BodyCase{"two_paragraphs",
                 R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"A"}]},)"
                 R"({"type":"paragraph","content":[{"type":"text","text":"B"}]}]})",
                 "A B"},
        BodyCase{"marked_runs_are_separated",
                 R"({"content":[{"content":[{"text":"bo","marks":[{"type":"bold"}]},{"text":"ld"}]}]})", "bo ld"},
        BodyCase{"empty_text_node_gives_a_space", R"([{"text":"a"},{"text":""},{"text":"b"}])", "a  b"},
        BodyCase{"text_under_attrs_and_marks_is_ignored",
                 R"({"attrs":{"text":"no"},"marks":[{"text":"no"}],"content":[{"text":"yes"}]})", "yes"},
        BodyCase{"content_as_one_object", R"({"content":{"text":"single","content":{"text":"deeper"}}})",
                 "single deeper"},
        BodyCase{"text_comes_before_content_whatever_the_key_order", R"({"content":[{"text":"b"}],"text":"a"})",
                 "a b"},
        BodyCase{"a_later_duplicate_key_wins", R"({"text":"first","text":"second","content":[{"text":"x"}],"content":[]})",
                 "second"},
        BodyCase{"text_that_is_not_a_string", R"({"text":5,"content":[{"text":["x"]},{"text":null}]})", ""},
        BodyCase{"escapes_are_decoded", R"({"text":"tab\tquote\" \u00e9 \ud83d\ude00"})",
                 "tab\tquote\" \xC3\xA9 \xF0\x9F\x98\x80"},
        BodyCase{"scalar_string", R"("just a string")", ""},
        BodyCase{"scalar_number", "42", ""},
        BodyCase{"scalar_true", "true", ""},
        BodyCase{"scalar_null", " null ", ""},
        BodyCase{"json_result_is_trimmed", R"({"text":" \u3000\u00a0 padded \u2029"})", "padded"},
        BodyCase{"zero_width_space_is_not_white_space", "{\"text\":\"\xE2\x80\x8Bx\xE2\x80\x8B\"}",
                 "\xE2\x80\x8Bx\xE2\x80\x8B"},
        BodyCase{"plain_text_is_kept_untrimmed", "  plain words \n", "  plain words \n", false},
        BodyCase{"empty_body", "", "", false},
        BodyCase{"json_with_a_string_that_is_not_utf8", "{\"text\":\"a\xC3\"}", "", false},
        BodyCase{"json_not_utf8_in_an_ignored_string", "{\"attrs\":\"\xED\xA0\x80\",\"text\":\"a\"}", "", false},
        BodyCase{"not_json_and_not_utf8", "plain \xFF text", "", false},
        BodyCase{"not_utf8_after_the_json_stops", "{\"text\":\"a\"} x \xC0\xAF", "", false},
        BodyCase{"text_after_the_value_is_not_json", R"({"text":"a"} trailing)", R"({"text":"a"} trailing)", false},
        BodyCase{"nul_after_the_value_is_not_json", std::string("{\"text\":\"a\"}\0", 13),
                 std::string("{\"text\":\"a\"}\0", 13), false},
        BodyCase{"byte_order_mark_is_not_json", "\xEF\xBB\xBF{\"text\":\"a\"}", "\xEF\xBB\xBF{\"text\":\"a\"}", false},
        BodyCase{"control_character_in_a_string_is_not_json", "{\"text\":\"a\tb\"}", "{\"text\":\"a\tb\"}", false},
        BodyCase{"lone_surrogate_is_not_json", R"({"text":"\ud800"})", R"({"text":"\ud800"})", false},
        BodyCase{"number_out_of_range_is_not_json", R"([1e400,{"text":"a"}])", R"([1e400,{"text":"a"}])", false},
        BodyCase{"depth_127_is_json", nested(126, R"({"text":"deep"})"), "deep"},
        BodyCase{"depth_128_is_not_json", nested(127, R"({"text":"deep"})"), nested(127, R"({"text":"deep"})"), false},
        BodyCase{"depth_128_below_an_ignored_key_is_not_json_either",
                 R"({"attrs":)" + nested(127, "1") + R"(,"text":"a"})",
                 R"({"attrs":)" + nested(127, "1") + R"(,"text":"a"})", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The reading of a body by the rule written out plainly: parse the whole document, then walk it.
std::string reference_body_text(const std::string& body) {
  if (body.starts_with("\xEF\xBB\xBF")) return body;  // the parser below would skip a byte-order mark
  // The last argument turns parse errors into a discarded value instead of an exception, so a
  // damaged body can be handled as plain text.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return body;
  // A std::function because the lambda has to call itself. Scalars count 0 and a container counts
  // one more than its deepest child, so [] is 1 and [[1]] is 2.
  std::function<std::size_t(const nlohmann::json&)> depth = [&](const nlohmann::json& value) -> std::size_t {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& element : value) deepest = std::max(deepest, depth(element));
    return deepest + 1;
  };
  // A depth equal to the limit is still JSON; one level more makes the body plain text, whatever
  // it contains.
  if (depth(parsed) > kMaxBodyJsonDepth) return body;
  return std::string(unicode::trim_white_space(extract_text(parsed)));
}

// Builds JSON as text and not as a parsed value, so that duplicate keys, escapes and odd spacing
// survive into the body. The result is valid JSON until the caller damages it.
std::string random_value(std::mt19937& rng, int depth) {
  static const char* const kKeys[] = {"\"type\"", "\"text\"", "\"content\"", "\"attrs\"", "\"marks\"",
                                      "\"te\\u0078t\"", "\"con\\u0074ent\""};
  // Holds the strings that make joining and trimming hard: an empty one, outer spaces, escaped and
  // raw non-ASCII letters, a surrogate pair and Unicode white space.
  static const char* const kStrings[] = {"\"word\"", "\"\"", "\" spaced \"", "\"tab\\there\"", "\"\\u00e9\\ud83d\\ude00\"",
                                         "\"\xC3\xA9t\xC3\xA9\"", "\"q\\\"uote\"", "\"\\u3000x\\u00a0\""};
  // Includes numbers at the edges: the long integer is too large for a signed 64-bit value but
  // fits an unsigned one, and 1E-400 underflows to zero, which is still valid, unlike the
  // overflowing 1e400 in the cases above.
  static const char* const kScalars[] = {"0", "-1.5e3", "12345678901234567890", "true", "false", "null", "1E-400"};
  // Out of ten rolls, 0 to 2 give a string, 3 a scalar, 4 to 6 an object and 7 to 9 an array.
  const auto roll = rng() % 10;
  // Beyond depth 6 the result is a string whatever the roll, which ends the recursion.
  if (depth > 6 || roll < 3) return kStrings[rng() % std::size(kStrings)];
  if (roll < 4) return kScalars[rng() % std::size(kScalars)];
  std::string out;
  // Zero to three members, so empty containers occur as well.
  const int count = static_cast<int>(rng() % 4);
  if (roll < 7) {
    out = "{";
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += rng() % 4 == 0 ? " , " : ",";
      // Keys are drawn independently, so an object can hold the same key twice and exercise the
      // rule that the later one wins.
      out += kKeys[rng() % std::size(kKeys)];
      out += rng() % 4 == 0 ? " : " : ":";
      out += random_value(rng, depth + 1);
    }
    return out + "}";
  }
  out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += random_value(rng, depth + 1);
  }
  return out + "]";
}

// The one-pass reader against the plain reading, on random documents and on damaged copies of them.
TEST(BodyTextReader, AgreesWithTheRuleOnRandomAndDamagedDocuments) {
  // The seed is fixed and the C++ standard defines the generator's output, so a failing round can
  // be repeated by running the test again.
  std::mt19937 rng(99);
  const std::string damage = "{}[]\",:\\ 0-e.tnu\xC3\x80";  // the last two make bodies that are not UTF-8
  for (int round = 0; round < 20000; ++round) {
    std::string body = random_value(rng, 0);
    // Half of the bodies get white space around the value, which JSON allows and which must not
    // count as trailing text.
    if (rng() % 2 == 0) body = " \n" + body + "\t ";
    // Zero, one or two damages, so about a third of the bodies stay valid.
    const int damages = static_cast<int>(rng() % 3);
    // The check for an empty body matters because an erase can remove the last byte, and the
    // remainder by size 0 below would then be undefined.
    for (int d = 0; d < damages && !body.empty(); ++d) {
      const std::size_t at = rng() % body.size();
      // Overwrites, inserts or removes one byte. Any of these can hit the middle of a multi-byte
      // letter and break the UTF-8.
      switch (rng() % 3) {
        case 0: body[at] = damage[rng() % damage.size()]; break;
        case 1: body.insert(at, 1, damage[rng() % damage.size()]); break;
        default: body.erase(at, 1); break;
      }
    }
    // The reference reading does not cover bodies that are not UTF-8, so their expected empty text
    // is decided here, before it is called.
    ASSERT_EQ(body_text_of(body), unicode::is_valid_utf8(body) ? reference_body_text(body) : "") << body;
  }
}

// The page computes the same text for the documents its editor writes (tests/fixtures/body_text is
// read by its tests too), so an index entry is the same whichever side built it.
TEST(BodyTextReader, AgreesWithThePageOnEditorDocuments) {
  // Built from the source directory given at compile time, so the test does not depend on where it
  // is started.
  const auto path = std::filesystem::path(GRIX_SOURCE_DIR) / "tests/fixtures/body_text/documents.json";
  auto bytes = read_file(path);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  const auto cases = nlohmann::json::parse(bytes.value().begin(), bytes.value().end());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    // dump() writes object keys in sorted order, which may differ from the fixture's. That does no
    // harm, because the text of a node comes before its content in any key order.
    EXPECT_EQ(body_text_of(c.at("document").dump()), c.at("body_text").get<std::string>()) << c.at("name");
  }
}

TEST(UnicodeWhiteSpace, MatchesTheWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2005, 0x200a, 0x2028, 0x2029,
                     0x202f, 0x205f, 0x3000}) {
    // Cast to an integer so that a failure prints the code point in hexadecimal.
    EXPECT_TRUE(unicode::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  // Near misses: 08, 21 and 84 lie directly beside white space, and 200b, 2060 and feff are
  // invisible characters without the property.
  for (char32_t c : {0x08, 0x1c, 0x21, 0x84, 0x180e, 0x200b, 0x2060, 0xfeff}) {
    EXPECT_FALSE(unicode::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  // The outer characters are U+00A0 and U+3000 in UTF-8 together with plain spaces; the space
  // between a and b is kept.
  EXPECT_EQ(unicode::trim_white_space("\xC2\xA0 a b \xE3\x80\x80"), "a b");
  EXPECT_EQ(unicode::trim_white_space("\xE3\x80"), "\xE3\x80");  // a cut-off sequence is not white space
}

class SearchIndex : public ::testing::Test {
 protected:
  UnlockedVault vault;
};

TEST_F(SearchIndex, AnEmptyVaultBuildsNoEntries) {
  auto entries = build_search_index(vault.session());
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty());
}

TEST_F(SearchIndex, EveryNoteGetsAnEntryInTableOrderWhateverCannotBeRead) {
  std::vector<std::string> ids;
  for (int i = 0; i < 150; ++i) {  // enough for the rebuild to use its worker threads
    // The number goes into title, body and tag alike, so an entry that mixed up two notes would
    // show.
    ids.push_back(*create_note(vault.session(), "title " + std::to_string(i),
                               R"({"content":[{"text":"word )" + std::to_string(i) + R"("}]})", std::nullopt,
                               std::vector<std::string>{"t" + std::to_string(i)}));
  }
  std::filesystem::remove(vault.body_file(ids[3]));                                        // missing body
  ASSERT_TRUE(write_file_atomic(vault.body_file(ids[4]), crypto::random_bytes(64)).ok());  // undecryptable body
  ASSERT_TRUE(write_file_atomic(vault.body_file(ids[5]), vault.seal("\xff")).ok());        // body not UTF-8
  {
    // Closes with the block, before the rebuild reads the table. Note 6 loses only its title, and
    // note 7 gets a body id that is not valid.
    auto conn = vault::open_database(vault::database_path(vault.dir()));
    ASSERT_TRUE(conn->execute("UPDATE notes SET title_encrypted = ?1 WHERE id = ?2", crypto::random_bytes(40), ids[6]).ok());
    ASSERT_TRUE(conn->execute("UPDATE notes SET body_blob_id = '../x' WHERE id = ?1", ids[7]).ok());
  }
  auto entries = build_search_index(vault.session());
  ASSERT_TRUE(entries.ok()) << entries.message();
  // No note may drop out: each kind of damage costs a field, not the entry.
  ASSERT_EQ(entries->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const SearchEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.id, ids[i]);
    // Note 6 shows the placeholder but keeps its body text, because title and body are read
    // independently.
    EXPECT_EQ(entry.title, i == 6 ? "[encrypted]" : "title " + std::to_string(i));
    EXPECT_EQ(entry.tags, std::vector<std::string>{"t" + std::to_string(i)});
    // Notes 3, 4, 5 and 7 have bodies that cannot be used, each for a different reason, and all
    // end up with an empty text.
    EXPECT_EQ(entry.body_text, (i >= 3 && i <= 5) || i == 7 ? "" : "word " + std::to_string(i)) << i;
  }
  EXPECT_EQ(json::to_text((*entries)[0]),
            R"({"id":")" + ids[0] + R"(","title":"title 0","body_text":"word 0","tags":["t0"]})");
}

// Nothing inside the vault folder is read through a symbolic link: a body file that is one, or a
// "blobs" folder that is one, leaves the entries without body text, in both forms of the rebuild.
TEST_F(SearchIndex, BodiesBehindLinksAreNotRead) {
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {  // enough for the rebuild to use its worker threads
    const std::string n = std::to_string(i);
    ids.push_back(*create_note(vault.session(), "title " + n, R"({"content":[{"text":"word )" + n + R"("}]})",
                               std::nullopt, std::nullopt));
  }
  const auto linked = vault.body_file(ids[1]);
  std::filesystem::remove(linked);
  // The link leads to note 0's body, which is readable. Following it would give "word 0" for note
  // 1, so an empty text shows that the link itself was refused.
  std::filesystem::create_symlink(vault.body_file(ids[0]), linked);
  auto entries = build_search_index(vault.session());
  ASSERT_TRUE(entries.ok()) << entries.message();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ((*entries)[i].body_text, i == 1 ? "" : "word " + std::to_string(i)) << i;
  }
  EXPECT_EQ(*build_search_index_json(vault.session()), json::to_text(*entries));

  const auto blobs = vault.dir() / "blobs";
  // The files are moved intact and remain reachable through the new link, so missing text can only
  // come from refusing the linked folder.
  std::filesystem::rename(blobs, vault.temp_root() / "elsewhere");
  std::filesystem::create_directory_symlink(vault.temp_root() / "elsewhere", blobs);
  entries = build_search_index(vault.session());
  ASSERT_TRUE(entries.ok()) << entries.message();
  ASSERT_EQ(entries->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Titles are stored in the database and are not affected by what happened to the folder.
    EXPECT_EQ((*entries)[i].title, "title " + std::to_string(i));
    EXPECT_EQ((*entries)[i].body_text, "") << i;
  }
  EXPECT_EQ(*build_search_index_json(vault.session()), json::to_text(*entries));
}

TEST_F(SearchIndex, ARowThatCannotBeReadFailsTheRebuild) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(create_note(vault.session(), "t", "b", std::nullopt, std::nullopt).ok());
  // Here the column holds the wrong type, not just bytes that fail to decrypt. Such a row stops
  // the rebuild with an error instead of getting a placeholder. Row 90 of 100 lies well into the
  // table, so the error must also surface after many good rows.
  vault.sql("UPDATE notes SET title_encrypted = 'text' WHERE rowid = 90");
  auto entries = build_search_index(vault.session());
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.message(), "Invalid column type Text at index: 1, name: title_encrypted");
}

TEST_F(SearchIndex, PlainTextBodiesAreTheirOwnText) {
  const std::string id = *create_note(vault.session(), "t", "  not json ", std::nullopt, std::nullopt);
  auto entries = build_search_index(vault.session());
  EXPECT_EQ((*entries)[0].id, id);
  // The outer spaces stay, since trimming applies to text taken from JSON and not to a plain body.
  EXPECT_EQ((*entries)[0].body_text, "  not json ");
}

TEST_F(SearchIndex, SavedTextComesBackUnchanged) {
  // Two layers: the call succeeds, but its value is empty because no index was saved. That is why
  // the loads below are dereferenced twice.
  auto nothing = load_search_index(vault.session());
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing->has_value());
  // A saved empty text must come back as an empty text and not as "nothing saved".
  ASSERT_TRUE(save_search_index(vault.session(), "").ok());
  EXPECT_EQ(**load_search_index(vault.session()), "");
  ASSERT_TRUE(save_search_index(vault.session(), "not even json \xC3\xA9").ok());
  EXPECT_EQ(**load_search_index(vault.session()), "not even json \xC3\xA9");
  // The text has 14 ASCII characters and a two-byte letter, 16 bytes in all, and sealing adds 28,
  // so the file has 44.
  EXPECT_EQ(read_file(vault.dir() / "search_index.bin")->size(), 16u + 28u);
}

TEST_F(SearchIndex, AFailedSaveKeepsTheOldIndex) {
  // Same length as the text that fails to be saved below, so a partial overwrite could not go
  // unnoticed through the size alone.
  ASSERT_TRUE(save_search_index(vault.session(), std::string(10000, 'o')).ok());
  const vault::FileWriter failing(testing::write_half_then_fail);
  EXPECT_FALSE(save_search_index(vault.session(), std::string(10000, 'n'), failing).ok());
  EXPECT_EQ(**load_search_index(vault.session()), std::string(10000, 'o'));
  EXPECT_EQ(UnlockedVault::entries(vault.dir()).size(), 4u);  // grix.db, grix.db.mac, blobs, the index
}

// The workers write the entries as they finish them, into blocks they share (an entry of more than
// a megabyte into one of its own), and the reply is put together from there in row order: it must
// be exactly the entries written one after the other. The bodies here fill more than one block.
TEST_F(SearchIndex, TheReplyIsTheEntriesInOrderByteForByte) {
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    // Titles rotate through three kinds: characters that JSON must escape, multi-byte letters and
    // plain digits.
    const std::string title = i % 3 == 0 ? "t\"" + n + "\\\n" : i % 3 == 1 ? "Gr\xC3\xBC\xC3\x9F" + n : n;
    // Lengths grow from 0 to 148,553 letters, except for note 77, whose 1.5 million letters exceed
    // a megabyte. Together that is about 12.5 million letters.
    const std::size_t letters = i == 77 ? 1'500'000 : static_cast<std::size_t>(i) * 997;
    // The escapes are part of the JSON body. They are decoded when the text is taken out, and the
    // quotes have to be escaped again in the reply.
    const std::string body = R"({"content":[{"text":")" + std::string(letters, 'w') + R"( \"q\" \u00e9 )" + n +
                             R"("}]})";
    ASSERT_TRUE(create_note(vault.session(), title, body, std::nullopt,
                            i % 2 == 0 ? std::optional<std::vector<std::string>>({"a" + n, "b"}) : std::nullopt)
                    .ok());
  }
  auto entries = build_search_index(vault.session());
  ASSERT_TRUE(entries.ok()) << entries.message();
  auto reply = build_search_index_json(vault.session());
  ASSERT_TRUE(reply.ok()) << reply.message();
  EXPECT_EQ(*reply, json::to_text(*entries));
  // The temporary vault lives until the end of the full expression, long enough for the call.
  // Without notes the reply is an empty array.
  EXPECT_EQ(*build_search_index_json(UnlockedVault().session()), "[]");
}

// Saving the command's own argument encrypts it where it lies; with or without room to spare in the
// string, the saved text comes back as it was.
TEST_F(SearchIndex, SavingInPlaceKeepsTheText) {
  std::string exact(100000, 'x');
  // Asks for a string without spare capacity, which the library may grant or not; the other string
  // gets far more room than it needs.
  exact.shrink_to_fit();
  const std::string last = "[{\"id\":\"\xC3\xA9\"}]";
  std::string roomy = last;
  roomy.reserve(1000);
  for (std::string* text : {&exact, &roomy}) {
    // Copied beforehand, because saving may overwrite the string it is given.
    const std::string expected = *text;
    ASSERT_TRUE(save_search_index(vault.session(), *text).ok());
    EXPECT_EQ(**load_search_index(vault.session()), expected);
    EXPECT_EQ(read_file(vault.dir() / "search_index.bin")->size(), expected.size() + 28u);
  }
  // The loop saved the short text second, so that is the index which must survive this failed
  // save.
  std::string replaced(5000, 'n');
  const vault::FileWriter failing(testing::write_half_then_fail);
  EXPECT_FALSE(save_search_index(vault.session(), replaced, failing).ok());
  EXPECT_EQ(**load_search_index(vault.session()), last);
  EXPECT_EQ(UnlockedVault::entries(vault.dir()).size(), 4u);
}

// The reply to the page is the saved text as one JSON string, written in one pass in the buffer the
// file was read into; escapes beyond the room in front of it (all quotes, control bytes) included.
TEST_F(SearchIndex, TheLoadReplyIsTheSavedTextAsAJsonString) {
  // With nothing saved the reply is the JSON literal null, which differs from the quoted empty
  // string of the first case below.
  EXPECT_EQ(*load_search_index_json(vault.session()), "null");
  for (const std::string& text :
       {std::string(), std::string("[{\"id\":\"a\",\"body_text\":\"C:\\\\x \xF0\x9F\x98\x80\"}]"),
        std::string(20000, '"'), std::string(3000, '\x01') + std::string(3000, 'a'), std::string(70000, 'z') + "\\"}) {
    // Passed as a view, and compared again afterwards, so this form of saving must leave the
    // caller's text alone.
    ASSERT_TRUE(save_search_index(vault.session(), std::string_view(text)).ok());
    EXPECT_EQ(*load_search_index_json(vault.session()), json::to_text(text)) << text.substr(0, 40);
  }
  // The stray byte begins a two-byte letter that never ends. It comes after 20,000 valid
  // characters, so the fault appears only at the end, and the result must be an error, not a
  // shortened reply.
  ASSERT_TRUE(write_file_atomic(vault.dir() / "search_index.bin", vault.seal(std::string(20000, '"') + "\xC3")).ok());
  EXPECT_EQ(load_search_index_json(vault.session()).message(), "invalid utf8 in search index");
}

TEST_F(SearchIndex, UnreadableIndexFiles) {
  // A second vault supplies an index that is well formed but was sealed there, so this vault
  // cannot decrypt it.
  UnlockedVault other;
  ASSERT_TRUE(save_search_index(other.session(), "[]").ok());
  std::filesystem::copy_file(other.dir() / "search_index.bin", vault.dir() / "search_index.bin");
  EXPECT_EQ(load_search_index(vault.session()).message(), "failed to decrypt search index");

  // One byte less than the 28 that sealing adds, so this cannot hold even an empty text. It must
  // be reported like any other failed decryption.
  ASSERT_TRUE(write_file_atomic(vault.dir() / "search_index.bin", Bytes(27, 0)).ok());
  EXPECT_EQ(load_search_index(vault.session()).message(), "failed to decrypt search index");

  // This one decrypts correctly, so the error has to name the text and not the decryption.
  ASSERT_TRUE(write_file_atomic(vault.dir() / "search_index.bin", vault.seal("\xc3")).ok());
  EXPECT_EQ(load_search_index(vault.session()).message(), "invalid utf8 in search index");

  // The file has to go before a directory can take its name. Reading the directory then fails with
  // the system's own message, which shows that only a missing file counts as "nothing saved".
  std::filesystem::remove(vault.dir() / "search_index.bin");
  std::filesystem::create_directory(vault.dir() / "search_index.bin");
  EXPECT_EQ(load_search_index(vault.session()).message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace grix::notes
