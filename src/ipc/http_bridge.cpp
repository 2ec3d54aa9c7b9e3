/*
 * Maps a request to a page file, a command or a host operation, and turns the outcome into an HTTP
 * response. route_request comes first and yields either a target or a finished refusal. For a
 * command, payload_for wraps the body by its content type and response_for converts the reply; for
 * a page file, asset_response unpacks the content. The functions share no state, and large bodies
 * are moved from step to step.
 */
#include "ipc/http_bridge.h"

#include <algorithm>
#include <cctype>

#include "assets/mime_types.h"
#include "ipc/envelope.h"
#include "ipc/host_ops.h"
#include "util/bytes.h"
#include "util/json_writer.h"

namespace grix::ipc {
namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";

// Cutting happens before any decoding, so "/__ipc/cmd/a?x=1" becomes "/__ipc/cmd/a", while an
// encoded "%3F" stays part of the name.
std::string_view without_query(std::string_view path) {
  const auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

// The media type without parameters, in lower case.
std::string media_type(std::string_view content_type) {
  // Without a semicolon find() gives npos and substr keeps the whole text. "Application/JSON;
  // charset=utf-8" ends up as "application/json".
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

BridgeRoute refused(int status, std::string_view text) {
  BridgeRoute route;
  route.kind = BridgeRoute::Kind::Refused;
  route.refusal = error_response(status, text);
  return route;
}

BridgeRoute not_found(std::string_view name) { return refused(kStatusNotFound, "Command " + std::string(name) + " not found"); }

}  // namespace

// The view points into this response and is valid only while the response lives and its body is
// unchanged. A default response holds an empty string, so its view is empty.
ByteView HttpResponse::body_view() const {
  if (const auto* text = std::get_if<std::string>(&body)) return as_bytes(*text);
  return std::get<Bytes>(body);
}

// A status without a case here gets an empty phrase, so a new status constant needs its own line.
std::string_view HttpResponse::reason_phrase() const {
  switch (status) {
    case kStatusOk: return "OK";
    case kStatusCommandFailed: return "Bad Request";
    case kStatusNotFound: return "Not Found";
    case kStatusMethodNotAllowed: return "Method Not Allowed";
    case kStatusInternalError: return "Internal Server Error";
    case kStatusUnavailable: return "Service Unavailable";
    default: return "";
  }
}

std::array<std::pair<std::string_view, std::string_view>, 3> common_response_headers() {
  return {{{"Content-Security-Policy", assets::kContentSecurityPolicy},
           {"X-Content-Type-Options", assets::kContentTypeOptions},
           {"Cache-Control", "no-store"}}};
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A plus sign stays a plus sign, and
// "%00" puts a zero byte into the result.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 fails, while "%41"
    // passes.
    if (i + 2 >= text.size()) return make_error("malformed percent-encoding");
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return make_error("malformed percent-encoding");
    out.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own increment skips the percent sign.
    i += 2;
  }
  return out;
}

// The route is chosen on the path as sent, and only the name behind the prefix is decoded. An
// encoded slash in a name therefore becomes part of that name and cannot change the route.
BridgeRoute route_request(std::string_view method, std::string_view raw_path) {
  const std::string_view path = without_query(raw_path);
  if (!assets::is_ipc_path(path)) {
    // HEAD takes the same route as GET, and the route does not record which it was, so leaving out
    // the body is up to the caller.
    if (method != "GET" && method != "HEAD") return refused(kStatusMethodNotAllowed, "method not allowed");
    const assets::Asset* asset = assets::find_asset(path);
    if (asset == nullptr) return refused(kStatusInternalError, "the page document is missing");
    BridgeRoute route;
    route.kind = BridgeRoute::Kind::Asset;
    route.asset = asset;
    return route;
  }

  const bool is_command = path.starts_with(kCommandPathPrefix);
  const bool is_host = path.starts_with(kHostPathPrefix);
  // Tested before the method, so GET on an unknown IPC path answers 404, while GET on a command
  // path answers 405. Both prefixes end in a slash, so "/__ipc/cmd" alone is unknown.
  if (!is_command && !is_host) return not_found(path);
  if (method != "POST") return refused(kStatusMethodNotAllowed, "method not allowed");

  const std::string_view raw_name = path.substr(is_command ? kCommandPathPrefix.size() : kHostPathPrefix.size());
  auto name = percent_decode(raw_name);
  // There is no decoded name to report here, so the answer quotes the raw one.
  if (!name.ok()) return not_found(raw_name);
  // Host operations are checked against their fixed list here. A command name passes unchecked,
  // even an empty one, and is left for the dispatcher to look up.
  if (is_host && std::find(kHostOps.begin(), kHostOps.end(), *name) == kHostOps.end()) return not_found(*name);

  BridgeRoute route;
  route.kind = is_command ? BridgeRoute::Kind::Command : BridgeRoute::Kind::HostOperation;
  route.name = std::move(*name);
  return route;
}

// Only the type is looked at, not the body, so a malformed envelope is not noticed at this point.
// An unknown or missing type falls through to JSON.
Payload payload_for(std::string_view content_type, std::string body) {
  const std::string type = media_type(content_type);
  if (type == kBytesType) return Payload::bytes(std::move(body));
  if (type == kEnvelopeContentType) return Payload::envelope(std::move(body));
  return Payload::json(std::move(body));
}

HttpResponse json_response(std::string json_text) {
  HttpResponse response;
  response.content_type = kJsonType;
  response.body = std::move(json_text);
  return response;
}

HttpResponse error_response(int status, std::string_view text) {
  HttpResponse response;
  response.status = status;
  response.content_type = kJsonType;
  response.body = json::to_text(text);
  return response;
}

// Takes the reply by value so that its text or bytes can be moved out. Success keeps the default
// status of 200.
HttpResponse response_for(Reply reply) {
  switch (reply.type()) {
    case Reply::Type::Json:
      return json_response(reply.take_text());
    case Reply::Type::Bytes: {
      HttpResponse response;
      response.content_type = kBytesType;
      response.body = reply.take_data();
      return response;
    }
    // Leaves the switch for the shared error answer below, where command_found() tells 404 from
    // 400.
    case Reply::Type::Error:
      break;
  }
  HttpResponse response;
  response.status = reply.command_found() ? kStatusCommandFailed : kStatusNotFound;
  response.content_type = kJsonType;
  response.body = reply.error_json();
  return response;
}

// The content is decompressed on each call. If that fails, the error text becomes the body of a
// 500 answer, sent as JSON instead of the file's own type.
HttpResponse asset_response(const assets::Asset& asset) {
  auto content = assets::decompress_asset(asset);
  if (!content.ok()) return error_response(kStatusInternalError, content.message());
  HttpResponse response;
  response.content_type = assets::content_type_for(asset.mime_type);
  response.body = std::move(*content);
  return response;
}

}  // namespace grix::ipc
