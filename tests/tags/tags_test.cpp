/*
 * Checks how a note's tags are stored, read back, hashed and listed, each test working on a vault
 * of its own. The parameterized part writes raw values into tags_encrypted behind the library's
 * back and compares two ways of reading: a strict one that reports bad data as an error, and
 * lenient ones that show a bad value as no tags. The other tests go through set_note_tags or
 * create_note and look at the resulting columns with SQL, or call the list encoder and the blob
 * query directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "notes/search_index.h"
#include "crypto/random.h"
#include "notes/notes.h"
#include "support/unlocked_vault.h"
#include "tags/tags.h"
#include "vault/database.h"
#include "vault/env.h"

namespace grix::tags {
namespace {

using notes::build_search_index;
using notes::create_note;
using notes::get_note;
using notes::list_notes;
using testing::UnlockedVault;
using Tags = std::vector<std::string>;

// One stored form of a tag list, and what each reader makes of it.
struct StoredForm {
  // Becomes part of the generated test name, so it may hold only letters, digits and underscores
  // and must be unique in the list.
  std::string name;
  // The value to store; none stores NULL.
  std::function<std::optional<Bytes>(const UnlockedVault&)> value;
  // What the strict reader returns: the tags, or the beginning of its error text.
  std::optional<Tags> strict_tags;
  // Empty when strict_tags is set. Only a beginning, because JSON errors go on with the parser's
  // own description.
  std::string strict_error_prefix;
  // What the lenient readers (listing, note, search entry, list of all tags) see.
  Tags lenient_tags;
};

// Builds the cases. Values are functions of the vault because sealing needs the key of the vault
// that the test creates later.
std::vector<StoredForm> stored_forms() {
  auto sealed = [](std::string text) {
    // The text is captured by copy: the inner lambda outlives this call and runs only inside the
    // test.
    return [text](const UnlockedVault& v) { return std::optional<Bytes>(v.seal(text)); };
  };
  // NULL, zero bytes and an encrypted [] all mean no tags to both kinds of reader; from
  // undecryptable on, the strict one fails while the lenient ones still give an empty list. The
  // last case passes length 6 to keep the NUL: five characters of ["a"] plus the NUL, without the
  // bracket behind it.
  return {
      {"null", [](const UnlockedVault&) { return std::optional<Bytes>(); }, Tags{}, "", Tags{}},
      {"zero_length", [](const UnlockedVault&) { return std::optional<Bytes>(Bytes{}); }, Tags{}, "", Tags{}},
      {"list", sealed(R"(["b","a"])"), Tags{"b", "a"}, "", Tags{"b", "a"}},
      {"empty_list", sealed("[]"), Tags{}, "", Tags{}},
      {"white_space_around", sealed(" \n[\"x\"]\t "), Tags{"x"}, "", Tags{"x"}},
      {"undecryptable", [](const UnlockedVault&) { return std::optional<Bytes>(crypto::random_bytes(40)); },
       std::nullopt, "failed to decrypt tags", Tags{}},
      {"too_short", [](const UnlockedVault&) { return std::optional<Bytes>(Bytes(5, 1)); }, std::nullopt,
       "failed to decrypt tags", Tags{}},
      {"not_utf8", sealed("[\"\xff\"]"), std::nullopt, "invalid utf8 in tags", Tags{}},
      {"object", sealed(R"({"a":1})"), std::nullopt, "invalid tag json: ", Tags{}},
      {"number_element", sealed(R"(["a",1])"), std::nullopt, "invalid tag json: ", Tags{}},
      {"text_after_the_array", sealed(R"(["a"] x)"), std::nullopt, "invalid tag json: ", Tags{}},
      {"not_json", sealed("a,b"), std::nullopt, "invalid tag json: ", Tags{}},
      {"nul_after_the_array", sealed(std::string("[\"a\"]\0[", 6)), std::nullopt, "invalid tag json: ", Tags{}},
  };
}

class TagStoredForms : public ::testing::TestWithParam<StoredForm> {
 protected:
  UnlockedVault vault;
};

TEST_P(TagStoredForms, EachReaderTakesTheFormItsOwnWay) {
  const StoredForm& form = GetParam();
  const std::string id = *create_note(vault.session(), "n", "body", std::nullopt, std::nullopt);
  std::optional<Bytes> value = form.value(vault);
  {
    // No WHERE is needed, as the test creates a single note. The connection closes at the end of
    // this block, before the readers run.
    auto conn = vault::open_database(vault::database_path(vault.dir()));
    ASSERT_TRUE(conn->execute("UPDATE notes SET tags_encrypted = ?1", value).ok());
  }

  auto strict = get_note_tags(vault.session(), id);
  if (form.strict_tags) {
    ASSERT_TRUE(strict.ok()) << strict.message();
    EXPECT_EQ(*strict, *form.strict_tags);
  } else {
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.message().substr(0, form.strict_error_prefix.size()), form.strict_error_prefix);
    if (form.strict_error_prefix == "invalid tag json: ") {
      EXPECT_GT(strict.message().size(), form.strict_error_prefix.size());  // the reader's description follows
    }
  }
  // This reader gets the stored bytes directly; the ones below fetch them through the session.
  EXPECT_EQ(decode_note_tags(vault.vault_key(), value), form.lenient_tags);
  EXPECT_EQ((*list_notes(vault.session()))[0].tags, form.lenient_tags);
  EXPECT_EQ(get_note(vault.session(), id)->tags, form.lenient_tags);
  EXPECT_EQ((*build_search_index(vault.session()))[0].tags, form.lenient_tags);
  // The list of all tags comes back sorted, while a note keeps its own order: b, a is expected
  // here as a, b.
  Tags all = form.lenient_tags;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(*list_all_tags(vault.session()), all);
}

INSTANTIATE_TEST_SUITE_P(Forms, TagStoredForms, ::testing::ValuesIn(stored_forms()),
                         [](const auto& param_info) { return param_info.param.name; });

class NoteTags : public ::testing::Test {
 protected:
  std::string create(const std::optional<Tags>& tags = std::nullopt) {
    return *create_note(vault.session(), "n", "b", std::nullopt, tags);
  }
  UnlockedVault vault;
};

// The column holds 30 bytes, the 2 of [] plus 28 that encryption adds, so clearing the tags does
// not store NULL.
TEST_F(NoteTags, SettingAnEmptyListStoresTheEncryptedEmptyArray) {
  const std::string id = create(Tags{"a"});
  // An old time, so that the check below can pass only if setting the tags also renews updated_at.
  vault.sql("UPDATE notes SET updated_at = 100");
  ASSERT_TRUE(set_note_tags(vault.session(), id, {}).ok());
  EXPECT_EQ(vault.count("SELECT length(tags_encrypted) FROM notes"), 30);
  EXPECT_EQ(vault.text("SELECT tag_hashes FROM notes"), "[]");
  // One second of slack, in case the clock ticks between the write and this check.
  EXPECT_GE(vault.count("SELECT updated_at FROM notes"), vault::unix_now() - 1);
  EXPECT_EQ(*get_note_tags(vault.session(), id), Tags{});
}

// The note keeps order, duplicates, leading spaces and empty tags. The overall list merges both
// notes, holds a once although it was given three times, and sorts by byte: space (0x20), B
// (0x42), a (0x61), then the é, which starts with 0xC3.
TEST_F(NoteTags, TagsAreStoredExactlyAsGivenAndListedInByteOrder) {
  const std::string first = create();
  const std::string second = create();
  ASSERT_TRUE(set_note_tags(vault.session(), first, {"b", "a", " a", "a"}).ok());
  ASSERT_TRUE(set_note_tags(vault.session(), second, {"a", "B", "", "\xC3\xA9"}).ok());
  EXPECT_EQ(*get_note_tags(vault.session(), first), (Tags{"b", "a", " a", "a"}));
  EXPECT_EQ(*list_all_tags(vault.session()), (Tags{"", " a", "B", "a", "b", "\xC3\xA9"}));
}

// Writing to an id that matches no note succeeds silently, whereas reading its tags is an error;
// callers cannot use the write to learn whether a note exists.
TEST_F(NoteTags, SettingTagsOfAnUnknownNoteChangesNothing) {
  EXPECT_TRUE(set_note_tags(vault.session(), crypto::new_uuid_v4(), {"x"}).ok());
  EXPECT_EQ(get_note_tags(vault.session(), crypto::new_uuid_v4()).message(), "Query returned no rows");
}

// There is one hash per tag, in tag order and with duplicates kept: x, y, x gives three, the first
// and last equal. The same tag in a second vault hashes differently, so hashes cannot be compared
// between vaults.
TEST_F(NoteTags, HashesFollowTheTagsAndTheVaultsKey) {
  const std::string id = create();
  ASSERT_TRUE(set_note_tags(vault.session(), id, {"x", "y", "x"}).ok());
  auto hashes = nlohmann::json::parse(vault.text("SELECT tag_hashes FROM notes"));
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_EQ(hashes[0], hashes[2]);
  EXPECT_NE(hashes[0], hashes[1]);

  UnlockedVault other;
  const std::string other_id = *create_note(other.session(), "n", "b", std::nullopt, Tags{"x"});
  (void)other_id;
  EXPECT_NE(nlohmann::json::parse(other.text("SELECT tag_hashes FROM notes"))[0], hashes[0]);
}

TEST(TagListText, IsCompactWithOnlyTheNecessaryEscapes) {
  // The explicit length 3 keeps the trailing NUL, which a plain literal would lose.
  auto text = encode_tag_list({"a\"b\\c", "\b\t\n\f\r", std::string("\x01\x1f\x00", 3), "\xC3\xA9/\x7f"});
  ASSERT_TRUE(text.ok());
  // Slash, é and 0x7f stay unescaped. The expected text is split around 0x7f because a raw literal
  // does not interpret escapes.
  EXPECT_EQ(*text, R"(["a\"b\\c","\b\t\n\f\r","\u0001\u001f\u0000","é/)" "\x7f" R"("])");
  EXPECT_EQ(*encode_tag_list({}), "[]");
  EXPECT_FALSE(encode_tag_list({"\xff"}).ok());
}

TEST(TagsBlobQuery, RefusesAParameterCountThatDoesNotFit) {
  testing::UnlockedVault vault;
  auto conn = vault::open_database(vault::database_path(vault.dir()));
  auto stmt = conn->prepare("SELECT tags_encrypted FROM notes WHERE id = ?1");
  // The statement has one placeholder, so two values must be refused with an error.
  EXPECT_EQ(query_tags_blob(*stmt, {"a", "b"}).message(), "Wrong number of parameters passed to query. Got 2, needed 1");
}

}  // namespace
}  // namespace grix::tags
