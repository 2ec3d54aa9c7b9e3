/*
 * Compares the assets compiled into the program with the folder they were generated from, and
 * checks the rules for serving them. The files on disk are the reference: each must be found by
 * its path, carry the right type and decompress to the same bytes. Lookup comes in two forms, an
 * exact one that may miss and a serving one that falls back to the page except on IPC routes. The
 * remaining tests cover damaged streams, the security policy header and the mapping from extension
 * to content type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "assets/embedded_assets.h"
#include "assets/mime_types.h"

namespace grix::assets {
namespace {

namespace fs = std::filesystem;

// The folder the table was generated from in this build: the built page, or the placeholder page
// of a build without one.
const fs::path kEmbedDir = GRIX_EMBED_DIR;

// Binary mode keeps line endings as they are, which matters because the result is compared byte
// for byte with the decompressed asset.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

std::set<std::string> files_on_disk() {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kEmbedDir)) {
    if (entry.is_regular_file()) {
      // Turns a file into the form of a table path: assets/a.js below the folder becomes
      // "/assets/a.js". generic_string gives forward slashes on every platform.
      paths.insert("/" + fs::relative(entry.path(), kEmbedDir).generic_string());
    }
  }
  return paths;
}

TEST(EmbeddedAssets, HoldExactlyTheFilesOfThePageFolder) {
  std::set<std::string> embedded;
  for (const Asset& asset : all_assets()) embedded.insert(std::string(asset.path));
  // Comparing whole sets catches a file missing from the table as well as an entry whose file is
  // gone.
  EXPECT_EQ(embedded, files_on_disk());
  EXPECT_TRUE(embedded.contains("/index.html"));
}

TEST(EmbeddedAssets, EveryFileIsFoundWithItsTypeAndDecompressesToTheOriginalBytes) {
  for (const std::string& path : files_on_disk()) {
    SCOPED_TRACE(path);
    const Asset* asset = embedded_asset_table().find_exact(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, path);
    EXPECT_EQ(asset->mime_type, mime_type_for_path(path));
    // Compares pointers: the serving lookup must return this very record, not the fallback page.
    EXPECT_EQ(find_asset(path), asset);

    // The leading slash has to go, because joining a path with an absolute one would discard
    // kEmbedDir.
    const std::string original = read_all(kEmbedDir / path.substr(1));
    EXPECT_EQ(asset->size, original.size());
    auto content = decompress_asset(*asset);
    ASSERT_TRUE(content.ok()) << content.message();
    // A plain comparison keeps a mismatch from printing the whole file.
    EXPECT_TRUE(std::string(content->begin(), content->end()) == original);
  }
}

TEST(EmbeddedAssets, ServingRuleFallsBackToThePageButNeverForIpcRoutes) {
  const Asset* index = embedded_asset_table().find_exact("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime_type, "text/html");

  // Whatever is not an asset gets the page, including a missing script and a name in the wrong
  // case. "/__ipcx" and "/x/__ipc/cmd" belong here too, as the IPC prefix must be a whole first
  // segment.
  for (const char* path : {"", "/", "/?reload=1", "/#top", "/notes/3f0c/deep", "/assets/missing.js",
                           "/index.html?x", "index.html", "/INDEX.HTML", "/__ipcx", "/x/__ipc/cmd",
                           "/assets/../index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_asset(path), index);
    EXPECT_FALSE(is_ipc_path(path));
  }
  // After "/__ipc" the path may end or go on with a slash, a query or a fragment. These give null
  // even for an unknown command, so a caller must test the result before using it.
  for (const char* path : {"/__ipc", "/__ipc/", "/__ipc/cmd/list_notes", "/__ipc/host/close",
                           "/__ipc/cmd/unknown?x=1", "/__ipc?x", "/__ipc#y"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_asset(path), nullptr);
    EXPECT_TRUE(is_ipc_path(path));
  }
}

TEST(EmbeddedAssets, ExactLookupMissesUnknownPaths) {
  const AssetTable& table = embedded_asset_table();
  // The exact lookup does no tidying: "" and "/" miss here although find_asset answers both with
  // the page.
  for (const char* path : {"", "/", "/index.htm", "/index.html/", "//index.html", "/__ipc/cmd/x"}) {
    EXPECT_EQ(table.find_exact(path), nullptr) << path;
  }
  for (const Asset& asset : all_assets()) {
    // One character more than a real path, so a lookup that compared just the beginning would
    // wrongly succeed.
    std::string longer = std::string(asset.path) + "x";
    EXPECT_EQ(table.find_exact(longer), nullptr) << longer;
  }
}

// The policy allows scripts from the page's own files only, so an inline script in the page
// document would be refused and the page would stay blank.
TEST(EmbeddedAssets, PageDocumentHasNoInlineScript) {
  auto document = decompress_asset(*find_asset("/"));
  ASSERT_TRUE(document.ok());
  const std::string html(document->begin(), document->end());
  std::string lower = html;
  // Lower case lets the search find "<SCRIPT" too. The parameter is unsigned char because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int scripts = 0;
  for (auto at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1)) {
    // Takes the text from "<script" up to its ">". If no ">" follows, the length becomes huge and
    // substr stops at the end of the document.
    const std::string tag = lower.substr(at, lower.find('>', at) - at);
    EXPECT_NE(tag.find(" src="), std::string::npos) << tag;
    ++scripts;
  }
  // Zero is allowed, since the page may have no script at all.
  EXPECT_LE(scripts, 1);
  // Event handler attributes and javascript: addresses count as inline script under the policy, so
  // they would be blocked as well.
  EXPECT_EQ(html.find(" onsubmit="), std::string::npos);
  EXPECT_EQ(html.find(" onclick="), std::string::npos);
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
}

TEST(EmbeddedAssets, DamagedStreamIsAnErrorNotAWrongContent) {
  const Asset& original = *find_asset("/");
  // The undamaged asset must decompress first, otherwise the errors below would prove nothing.
  auto content = decompress_asset(original);
  ASSERT_TRUE(content.ok());

  // A stream cut short.
  Asset truncated = original;
  truncated.compressed = original.compressed.substr(0, original.compressed.size() / 2);
  // A recorded size larger or smaller than the content.
  Asset too_long = original;
  // The stream itself is intact here and in the next case; the recorded size alone is off by one,
  // once in each direction. Both must be refused rather than returned short or overlong.
  too_long.size = original.size + 1;
  Asset too_short = original;
  too_short.size = original.size - 1;
  // Bytes that are no Brotli stream at all.
  Asset garbage = original;
  garbage.compressed = "\xff\xff\xff\xff not brotli";

  for (const Asset* damaged : {&truncated, &too_long, &too_short, &garbage}) {
    auto result = decompress_asset(*damaged);
    ASSERT_FALSE(result.ok());
    // The copies keep the original path, so each kind of damage gives the same message.
    EXPECT_EQ(result.message(), "corrupt embedded asset /index.html");
  }
}

TEST(ContentSecurityPolicy, AllowsOnlyThePagesOwnOriginWithTheNeededExceptions) {
  // Directive -> sources, in the order the header lists them.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"media-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self'"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-ancestors", "'none'"},
      {"form-action", "'none'"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  std::string_view rest = kContentSecurityPolicy;
  // Cuts one directive off the front in each pass: "script-src 'self'" becomes the pair script-src
  // and 'self'. The last directive has no "; " after it, so end is npos and substr takes all that
  // remains.
  while (!rest.empty()) {
    const auto end = rest.find("; ");
    const std::string_view directive = rest.substr(0, end);
    const auto space = directive.find(' ');
    // Must stop the test here, because npos + 1 wraps to 0 and the whole directive would be stored
    // as its own sources.
    ASSERT_NE(space, std::string_view::npos) << directive;
    actual.emplace_back(std::string(directive.substr(0, space)),
                        std::string(directive.substr(space + 1)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  // Comparing vectors checks the order of the directives as well as their sources.
  EXPECT_EQ(actual, expected);
  EXPECT_FALSE(kContentSecurityPolicy.ends_with(";"));
  EXPECT_EQ(kContentSecurityPolicy.find("  "), std::string_view::npos);
  // Nothing that would let a script run from anywhere but the page's files.
  for (const char* forbidden : {"*", "unsafe-eval", "http:", "https:", "nonce-", "sha256-"}) {
    EXPECT_EQ(kContentSecurityPolicy.find(forbidden), std::string_view::npos) << forbidden;
  }
  // This value tells browsers not to guess a type from the content, so the declared MIME types
  // have to be right.
  EXPECT_EQ(kContentTypeOptions, "nosniff");
}

TEST(MimeTypes, ByExtensionCaseInsensitive) {
  // The extension comes from the last path segment: "/dir.js/file" has none, and a name that
  // merely starts with a dot, like "/.hidden", does not count as having one.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-Dr7Dn5Va.js", "text/javascript"},
      {"/assets/pdf.worker.min-yatZIOMy.mjs", "text/javascript"},
      {"/assets/index-C7EuNQAS.css", "text/css"},
      {"/assets/SpaceGrotesk-BhU9QXUp.woff2", "font/woff2"},
      {"/sample.pdf", "application/pdf"},
      {"/LOGO.SVG", "image/svg+xml"},
      {"/a/b.PNG", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/file.unknownext", "application/octet-stream"},
      {"/cmaps/Adobe-Japan1-0.bcmap", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for_path(path), mime) << path;
}

// JSON and SVG get the charset too, though their types do not begin with "text/". Fonts and
// unknown binary data pass through unchanged.
TEST(MimeTypes, TextTypesCarryTheirCharset) {
  EXPECT_EQ(content_type_for("text/html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("text/javascript"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("application/json"), "application/json; charset=utf-8");
  EXPECT_EQ(content_type_for("image/svg+xml"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(content_type_for("font/woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("application/octet-stream"), "application/octet-stream");
}

}  // namespace
}  // namespace grix::assets
