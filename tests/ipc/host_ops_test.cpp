// The dialogs' options as the page sends them, and their answers as the page receives them.
#include "ipc/host_ops.h"

#include <gtest/gtest.h>

namespace grix::ipc {
namespace {

// The unknown member holds an object and is still skipped, so extra options in the body do not
// cost the known ones.
TEST(DialogOptionsTest, ReadsEveryOption) {
  auto options = parse_dialog_options(R"({
    "defaultPath": "/home/u/note.md", "title": "Export", "multiple": true, "directory": false,
    "filters": [{"name": "Markdown", "extensions": ["md", "markdown"]}, {"name": "All", "extensions": ["*"]}],
    "unknown": {"ignored": 1}
  })");
  ASSERT_TRUE(options.ok()) << options.message();
  EXPECT_EQ(options->default_path, "/home/u/note.md");
  EXPECT_EQ(options->title, "Export");
  EXPECT_TRUE(options->multiple);
  EXPECT_FALSE(options->directory);
  ASSERT_EQ(options->filters.size(), 2u);
  EXPECT_EQ(options->filters[0].name, "Markdown");
  EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(options->filters[1].extensions, (std::vector<std::string>{"*"}));
}

// No body, a body of white space and a member set to null must all read as "not given". A null is
// therefore not a type error, while a wrong type such as the number 3 for defaultPath is.
TEST(DialogOptionsTest, EmptyBodiesAndNullsMeanNoOptions) {
  for (const char* body : {"", "  \n", "{}", R"({"defaultPath": null, "filters": null, "multiple": null})"}) {
    auto options = parse_dialog_options(body);
    ASSERT_TRUE(options.ok()) << body;
    EXPECT_FALSE(options->default_path) << body;
    EXPECT_TRUE(options->filters.empty()) << body;
    EXPECT_FALSE(options->multiple) << body;
  }
}

TEST(DialogOptionsTest, RejectsMalformedOptionsWithWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"{", "invalid dialog options: the body is not JSON"},
      {"[]", "invalid dialog options: the body must be a JSON object"},
      {R"({"defaultPath": 3})", "invalid dialog options: defaultPath must be a text"},
      {R"({"multiple": "yes"})", "invalid dialog options: multiple must be a boolean"},
      {R"({"filters": {}})", "invalid dialog options: filters must be a list"},
      {R"({"filters": [{"extensions": ["md"]}]})", "invalid dialog options: each filter needs a name text"},
      {R"({"filters": [{"name": "x", "extensions": "md"}]})", "invalid dialog options: each filter needs a list of extensions"},
      {R"({"filters": [{"name": "x", "extensions": [1]}]})", "invalid dialog options: extensions must be texts"},
  };
  // Whole texts are compared, so both the shared prefix and the member it blames are fixed.
  for (const auto& [body, text] : cases) {
    auto options = parse_dialog_options(body);
    ASSERT_FALSE(options.ok()) << body;
    EXPECT_EQ(options.message(), text);
  }
}

// Each letter becomes a set of its two cases, so md gives *.[mM][dD], while the 4 of mp4 stays as
// it is. A leading dot is dropped, or .PDF would ask for two. Glob signs inside an extension go
// into sets of their own to be taken literally: the closing bracket of x[1] becomes []].
TEST(DialogFilterTest, ExtensionsMatchInAnyLetterCaseAndLiterally) {
  const std::pair<const char*, const char*> cases[] = {
      {"md", "*.[mM][dD]"}, {".PDF", "*.[pP][dD][fF]"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp4", "*.[mM][pP]4"},   {"*", "*"},                  {"", "*"},
      {"a*b", "*.[aA][*][bB]"}, {"x[1]", "*.[xX][[]1[]]"},
  };
  for (const auto& [extension, glob] : cases) EXPECT_EQ(extension_glob(extension), glob) << extension;
}

TEST(DialogAnswerTest, CancelledSingleAndSeveralPaths) {
  // An empty list of paths means cancelled, also when a list was asked for, so the page gets null
  // and not [].
  EXPECT_EQ(*dialog_answer_json({}, false), "null");
  EXPECT_EQ(*dialog_answer_json({}, true), "null");
  EXPECT_EQ(*dialog_answer_json({"/home/u/a \"b\".md"}, false), R"("/home/u/a \"b\".md")");
  EXPECT_EQ(*dialog_answer_json({"/a", "/b"}, true), R"(["/a","/b"])");
  // One file asked for as a list stays a list.
  EXPECT_EQ(*dialog_answer_json({"/a"}, true), R"(["/a"])");
}

TEST(DialogAnswerTest, APathThatIsNotUtf8IsRefusedRatherThanChanged) {
  // In UTF-8, 0xE9 must be followed by continuation bytes, and a dot is not one. The valid /ok
  // does not save the answer: one bad path refuses the whole list, and only the message shows
  // U+FFFD in its place.
  auto answer = dialog_answer_json({"/ok", std::string("/home/u/caf\xe9.txt")}, true);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.message(), "the chosen path is not valid UTF-8: /home/u/caf\xEF\xBF\xBD.txt");
}

}  // namespace
}  // namespace grix::ipc
