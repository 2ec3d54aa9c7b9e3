#include "host/scheme_handler.h"

#include <libsoup/soup.h>

#include <cstring>
#include <utility>

#include "crypto/secret.h"
#include "util/large_buffer.h"

namespace grix::host {
namespace {

// Holds one reference to a request until its answer is sent (or the answer is dropped at exit).
struct RequestRef {
  explicit RequestRef(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  // WebKit objects are released on the main thread only; elsewhere the release is handed to it.
  ~RequestRef() {
    if (g_main_context_is_owner(g_main_context_default())) {
      g_object_unref(request);
    } else {
      g_idle_add([](gpointer object) { g_object_unref(object); return G_SOURCE_REMOVE; }, request);
    }
  }
  RequestRef(const RequestRef&) = delete;
  RequestRef& operator=(const RequestRef&) = delete;
  WebKitURISchemeRequest* request;
};

void free_body(gpointer data) { delete static_cast<ipc::HttpResponse*>(data); }

// The request body, read whole into one buffer that doubles when it is full (the web view's body
// stream hands over as much as there is room for, and cannot tell the size beforehand). A large one
// lies on huge pages instead of a fresh mapping per piece. A command's JSON may hold a password, so
// a buffer outgrown on the way is wiped before it is let go.
Result<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::string();
  std::string body(64 * 1024, '\0');  // the room reads go into, written once
  std::size_t filled = 0;
  GError* error = nullptr;
  for (;;) {
    if (filled == body.size()) {
      std::string larger;
      reserve_large(larger, 2 * body.size());
      larger.resize(2 * body.size());
      std::memcpy(larger.data(), body.data(), filled);
      crypto::secure_wipe(body.data(), filled);
      body = std::move(larger);
    }
    const gssize n = g_input_stream_read(stream, body.data() + filled, body.size() - filled, nullptr, &error);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  g_object_unref(stream);
  if (error != nullptr) {
    crypto::secure_wipe(body.data(), filled);
    std::string text = std::string("the request body cannot be read: ") + error->message;
    g_error_free(error);
    return make_error(text);
  }
  body.resize(filled);
  return body;
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value != nullptr ? value : "";
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, ipc::HttpResponse response) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "HEAD") == 0) response.body = std::string();

  // The stream reads the response's own buffer: a large command result is not copied again.
  auto* owned = new ipc::HttpResponse(std::move(response));
  const ByteView view = owned->body_view();
  GBytes* bytes = g_bytes_new_with_free_func(view.data(), view.size(), free_body, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(view.size()));
  const std::string reason(owned->reason_phrase());
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(owned->status), reason.empty() ? nullptr : reason.c_str());
  webkit_uri_scheme_response_set_content_type(answer, owned->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : ipc::common_response_headers()) {
    soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
  }
  soup_message_headers_replace(headers, "Content-Type", owned->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

SchemeHandler::SchemeHandler(const app::AppContext& context, app::Backend& backend, MainLoopBridge& loop,
                             HostOperations& host)
    : context_(context), backend_(backend), loop_(loop), host_(host) {}

void SchemeHandler::register_on(WebKitWebContext* web_context) {
  const std::string scheme(context_.scheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), &SchemeHandler::on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<SchemeHandler*>(self)->handle(request);
}

void SchemeHandler::handle(WebKitURISchemeRequest* request) {
  if (stopped_) return finish_request(request, ipc::error_response(ipc::kStatusUnavailable, "the application is shutting down"));

  // Only the page's own host is served: grix://localhost/...
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view page_url = context_.page_url;
  if (uri == nullptr || std::string_view(uri).substr(0, page_url.size()) != page_url) {
    return finish_request(request, ipc::error_response(ipc::kStatusNotFound, "not found"));
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  ipc::BridgeRoute route = ipc::route_request(method != nullptr ? method : "GET", path != nullptr ? path : "/");

  switch (route.kind) {
    case ipc::BridgeRoute::Kind::Asset:
      return finish_request(request, ipc::asset_response(*route.asset));
    case ipc::BridgeRoute::Kind::Refused:
      return finish_request(request, std::move(route.refusal));
    case ipc::BridgeRoute::Kind::Command:
      return submit_command(request, std::move(route.name));
    case ipc::BridgeRoute::Kind::HostOperation: {
      auto body = read_body(request);
      if (!body.ok()) return finish_request(request, ipc::error_response(ipc::kStatusCommandFailed, body.message()));
      auto ref = std::make_shared<RequestRef>(request);
      host_.perform(route.name, std::move(*body),
                    [ref](ipc::HttpResponse response) { finish_request(ref->request, std::move(response)); });
      return;
    }
  }
}

void SchemeHandler::submit_command(WebKitURISchemeRequest* request, std::string name) {
  auto body = read_body(request);
  if (!body.ok()) return finish_request(request, ipc::error_response(ipc::kStatusCommandFailed, body.message()));
  ipc::Payload payload = ipc::payload_for(request_header(request, "Content-Type"), std::move(*body));

  auto ref = std::make_shared<RequestRef>(request);
  MainLoopBridge& loop = loop_;
  // The answer is built on the command thread and finished on the main loop, where WebKit lives.
  // The reference moves along with it: the request must be released on the main thread only.
  backend_.submit({std::move(name), std::move(payload)}, [&loop, ref = std::move(ref)](ipc::Reply reply) mutable {
    auto response = std::make_shared<ipc::HttpResponse>(ipc::response_for(std::move(reply)));
    loop.post([ref = std::move(ref), response] { finish_request(ref->request, std::move(*response)); });
  });
}

}  // namespace grix::host
