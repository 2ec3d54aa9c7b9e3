// The bridge's request and response mapping, as both hosts use it.
#include "ipc/http_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ipc/host_ops.h"


namespace grix::ipc {
namespace {

using Kind = BridgeRoute::Kind;

std::string body_text(const HttpResponse& response) { return std::string(as_text(response.body_view())); }

TEST(BridgeRouteTest, PageFilesAreServedForGetAndUnknownPathsGiveThePage) {
  const BridgeRoute root = route_request("GET", "/");
  ASSERT_EQ(root.kind, Kind::Asset);
  EXPECT_EQ(root.asset->path, assets::kIndexPath);

  // Query and fragment are cut off before the lookup. /__ipcx merely starts like the bridge's
  // prefix: without a slash after /__ipc it is an ordinary page path.
  for (const char* path : {"/notes/deep/link", "/index.html?x=1#top", "", "/__ipcx"}) {
    const BridgeRoute route = route_request("GET", path);
    ASSERT_EQ(route.kind, Kind::Asset) << path;
    EXPECT_EQ(route.asset->path, assets::kIndexPath) << path;
  }
  for (const assets::Asset& asset : assets::all_assets()) {
    const BridgeRoute route = route_request("GET", asset.path);
    ASSERT_EQ(route.kind, Kind::Asset);
    // Compares addresses: the route must point at the table's own entry, not at a copy.
    EXPECT_EQ(route.asset, &asset);
  }
}

TEST(BridgeRouteTest, CommandsAndHostOperationsAreRoutedByName) {
  BridgeRoute command = route_request("POST", "/__ipc/cmd/create_note");
  EXPECT_EQ(command.kind, Kind::Command);
  EXPECT_EQ(command.name, "create_note");

  // The page percent-encodes names: the decoded name is what the dispatcher matches, so an encoded
  // slash cannot turn a command into a host operation.
  command = route_request("POST", "/__ipc/cmd/..%2Fhost%2Fwindow_close?x");
  EXPECT_EQ(command.kind, Kind::Command);
  // The prefix is matched on the raw path and the query is cut off; only the rest is decoded.
  // Decoding first would give /__ipc/cmd/../host/window_close, which a later path clean-up could
  // take for a host operation.
  EXPECT_EQ(command.name, "../host/window_close");

  for (std::string_view op : kHostOps) {
    const BridgeRoute route = route_request("POST", std::string(kHostPathPrefix) + std::string(op));
    EXPECT_EQ(route.kind, Kind::HostOperation) << op;
    EXPECT_EQ(route.name, op);
  }
}

// A name whose escapes are broken is a 404 that quotes it undecoded, as with cut%2, and a path
// outside cmd and host is quoted whole. The method decides separately: GET on a command and POST
// on a page file are both 405.
TEST(BridgeRouteTest, RefusalsCarryTheirStatusAndAJsonStringText) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"POST", "/__ipc/host/minimize", kStatusNotFound, "Command minimize not found"},
      {"POST", "/__ipc/host/open-dialog", kStatusNotFound, "Command open-dialog not found"},
      {"POST", "/__ipc/cmd/bad%zzname", kStatusNotFound, "Command bad%zzname not found"},
      {"POST", "/__ipc/cmd/cut%2", kStatusNotFound, "Command cut%2 not found"},
      {"POST", "/__ipc/other/x", kStatusNotFound, "Command /__ipc/other/x not found"},
      {"POST", "/__ipc", kStatusNotFound, "Command /__ipc not found"},
      {"GET", "/__ipc/cmd/load_settings", kStatusMethodNotAllowed, "method not allowed"},
      {"PUT", "/__ipc/host/window_close", kStatusMethodNotAllowed, "method not allowed"},
      {"POST", "/index.html", kStatusMethodNotAllowed, "method not allowed"},
  };
  for (const Case& c : cases) {
    const BridgeRoute route = route_request(c.method, c.path);
    ASSERT_EQ(route.kind, Kind::Refused) << c.method << " " << c.path;
    EXPECT_EQ(route.refusal.status, c.status) << c.path;
    EXPECT_EQ(route.refusal.content_type, "application/json");
    // Parsing the body first proves that it is a quoted JSON string; the bare text would not
    // parse.
    EXPECT_EQ(nlohmann::json::parse(body_text(route.refusal)), c.text) << c.path;
  }
}

// Only the two binary types select another form; no type at all, or the text/plain a browser sets
// for a string body, counts as JSON. Letter case, outer spaces and parameters do not matter, so "
// Application/Octet-Stream ; x=y" is still Bytes.
TEST(BridgePayloadTest, ContentTypeDecidesThePayloadForm) {
  struct Case {
    const char* content_type;
    Payload::Type type;
  };
  const Case cases[] = {
      {"application/json", Payload::Type::Json},
      {"application/json; charset=utf-8", Payload::Type::Json},
      {"", Payload::Type::Json},
      {"text/plain;charset=UTF-8", Payload::Type::Json},
      {"application/octet-stream", Payload::Type::Bytes},
      {" Application/Octet-Stream ; x=y", Payload::Type::Bytes},
      {"application/x-grix-envelope", Payload::Type::Envelope},
  };
  for (const Case& c : cases) {
    Payload payload = payload_for(c.content_type, "body");
    EXPECT_EQ(payload.type(), c.type) << c.content_type;
    EXPECT_EQ(payload.body(), "body");
  }
}

TEST(BridgeResponseTest, RepliesBecomeStatusTypeAndBody) {
  // The key b stands before a on purpose: nlohmann::json sorts keys by default, so a body that was
  // parsed and written again would come out in another order.
  HttpResponse value = response_for(Reply::json_text(R"({"b":1,"a":"x"})"));
  EXPECT_EQ(value.status, kStatusOk);
  EXPECT_EQ(value.content_type, "application/json");
  EXPECT_EQ(body_text(value), R"({"b":1,"a":"x"})");

  // Zero bytes at both ends and 0xff would be lost or changed if the content passed through a C
  // string or a text conversion.
  const Bytes content = {0, 0xff, 'a', 0};
  HttpResponse raw = response_for(Reply::bytes(content));
  EXPECT_EQ(raw.status, kStatusOk);
  EXPECT_EQ(raw.content_type, "application/octet-stream");
  EXPECT_EQ(Bytes(raw.body_view().begin(), raw.body_view().end()), content);

  HttpResponse failed = response_for(Reply::error("vault is locked"));
  EXPECT_EQ(failed.status, kStatusCommandFailed);
  EXPECT_EQ(body_text(failed), R"("vault is locked")");

  HttpResponse missing = response_for(Reply::not_found("nope"));
  EXPECT_EQ(missing.status, kStatusNotFound);
  EXPECT_EQ(body_text(missing), R"("Command nope not found")");

  // An error text that is not UTF-8 still arrives as one valid JSON string.
  HttpResponse odd = response_for(Reply::error(std::string("bad \xff byte")));
  EXPECT_EQ(nlohmann::json::parse(body_text(odd)), "bad \xEF\xBF\xBD byte");
}

TEST(BridgeResponseTest, EveryResponseCarriesThePolicyHeaders) {
  const auto headers = common_response_headers();
  // A header that is not there gives an empty view, so the comparison fails with a readable
  // difference.
  auto value_of = [&](std::string_view name) {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::string_view();
  };
  EXPECT_EQ(value_of("Content-Security-Policy"), assets::kContentSecurityPolicy);
  EXPECT_EQ(value_of("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(value_of("Cache-Control"), "no-store");
}

TEST(BridgeResponseTest, PageFilesAreDecompressedWithTheirType) {
  const assets::Asset* index = assets::find_asset("/");
  ASSERT_NE(index, nullptr);
  HttpResponse page = asset_response(*index);
  EXPECT_EQ(page.status, kStatusOk);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // The size in the asset entry is that of the decompressed file, so this catches a short result.
  EXPECT_EQ(page.body_view().size(), index->size);
  EXPECT_NE(body_text(page).find("<html"), std::string::npos);

  // A damaged stream is a 500 with the decoder's text, never a half page.
  assets::Asset damaged = *index;
  // Only the local copy is cut; the embedded table stays whole for other tests. The path is kept
  // because the error text names it.
  damaged.compressed = damaged.compressed.substr(0, damaged.compressed.size() / 2);
  HttpResponse broken = asset_response(damaged);
  EXPECT_EQ(broken.status, kStatusInternalError);
  EXPECT_EQ(nlohmann::json::parse(body_text(broken)), "corrupt embedded asset /index.html");
}

// Hex digits count in either case, so %2F and %2f are both a slash, and %c3%A9 becomes the two
// bytes of one UTF-8 character. An escape that is cut short or has a non-hex digit fails the whole
// decode instead of being copied through.
TEST(PercentDecodeTest, DecodesEscapesAndRejectsBrokenOnes) {
  EXPECT_EQ(*percent_decode("a%20b%2F%2f%c3%A9"), "a b//\xc3\xa9");
  EXPECT_EQ(*percent_decode("plain_name"), "plain_name");
  for (const char* broken : {"%", "%2", "%g0", "x%0"}) EXPECT_FALSE(percent_decode(broken).ok()) << broken;
}

}  // namespace
}  // namespace grix::ipc
