// The bridge between page and backend in HTTP terms, shared by every host (the window's custom
// scheme, the HTTP test host): which route a request to the page's origin takes, how a command's
// body becomes its payload, and how an answer becomes a response. Nothing here touches a socket, a
// web view or a thread; the hosts move the bytes.
//
// Routes (the page's origin only):
//   GET  <any path but /__ipc...>   an embedded page file (assets::find_asset: unknown paths give
//                                   the page document)
//   POST /__ipc/cmd/<name>          a command for the dispatcher (the name percent-decoded)
//   POST /__ipc/host/<op>           a host operation of host_ops.h
// Anything else is refused with a status and a JSON string body. Every response carries
// `common_response_headers()`.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "assets/embedded_assets.h"
#include "ipc/payload.h"
#include "ipc/reply.h"
#include "util/bytes.h"

namespace grix::ipc {

// Status codes of the bridge's answers.
inline constexpr int kStatusOk = 200;
inline constexpr int kStatusCommandFailed = 400;    // the command's (or host operation's) error text
inline constexpr int kStatusNotFound = 404;         // "Command {name} not found"
inline constexpr int kStatusMethodNotAllowed = 405; // e.g. GET on an IPC route
inline constexpr int kStatusInternalError = 500;    // a damaged embedded file
inline constexpr int kStatusUnavailable = 503;      // the application is shutting down

struct HttpResponse {
  int status = kStatusOk;
  std::string content_type;  // the full Content-Type header value
  // Text bodies (JSON, page files) and raw command results; one of them, moved in without copies.
  std::variant<std::string, Bytes> body;

  ByteView body_view() const;
  std::string_view reason_phrase() const;  // "OK", "Bad Request", ...
};

// The headers every response to the page carries, besides Content-Type: the content-security
// policy, "X-Content-Type-Options: nosniff", and "Cache-Control: no-store" (command answers must
// never be served again from a cache, and the page files live in memory anyway).
std::array<std::pair<std::string_view, std::string_view>, 3> common_response_headers();

struct BridgeRoute {
  enum class Kind { Asset, Command, HostOperation, Refused };
  Kind kind = Kind::Refused;
  const assets::Asset* asset = nullptr;  // Asset
  std::string name;                      // Command, HostOperation: the decoded name
  HttpResponse refusal;                  // Refused: the answer to send as it is
};

// Decides the route of one request. `method` is the HTTP method (case-sensitive, as sent);
// `path` is the request path in URL form (percent-encoded; a query or fragment is ignored).
// - GET or HEAD on a path outside /__ipc: Asset (Refused 500 only if the table has no page).
// - POST /__ipc/cmd/<name>: Command with <name> percent-decoded; the dispatcher decides whether it
//   exists. A name that does not decode ("%zz") is Refused 404 "Command <raw> not found".
// - POST /__ipc/host/<op>: HostOperation when the decoded op is in kHostOps, else Refused 404
//   "Command <op> not found".
// - Other /__ipc paths: Refused 404 "Command <path> not found"; another method on a known route:
//   Refused 405.
BridgeRoute route_request(std::string_view method, std::string_view path);

// The payload of a command request by its Content-Type (parameters and letter case ignored):
// "application/octet-stream" gives raw bytes, "application/x-grix-envelope" the binary envelope,
// anything else (normally "application/json", or none) the JSON text.
Payload payload_for(std::string_view content_type, std::string body);

// The response for a command's (or host operation's) answer: 200 application/json or
// application/octet-stream, or the error text as a JSON string with 404 when the command was not
// found and 400 otherwise. Moves the answer's data; no copy of a large byte result is made.
HttpResponse response_for(Reply reply);

// 200 application/json with `json_text` (one serialized JSON value).
HttpResponse json_response(std::string json_text);

// `status` with the body `text` as a JSON string (invalid UTF-8 replaced by U+FFFD).
HttpResponse error_response(int status, std::string_view text);

// The decompressed file with its Content-Type, or 500 with the decompression error.
HttpResponse asset_response(const assets::Asset& asset);

// `text` with every %XX replaced by its byte. Error: "malformed percent-encoding" for a '%' not
// followed by two hexadecimal digits.
Result<std::string> percent_decode(std::string_view text);

}  // namespace grix::ipc
