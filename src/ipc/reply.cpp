#include "ipc/reply.h"

#include "util/json_writer.h"

namespace grix::ipc {

Reply Reply::text(std::string_view value) { return json_text(json::to_text(value)); }

Reply Reply::bytes(Bytes data) {
  Reply reply(Type::Bytes, {});
  reply.data_ = std::move(data);
  return reply;
}

Reply Reply::not_found(std::string_view name) {
  Reply reply = error("Command " + std::string(name) + " not found");
  reply.found_ = false;
  return reply;
}

// An error text may carry a file name or an OS message that is not UTF-8; the writer replaces what
// is ill-formed instead of failing the whole answer.
std::string Reply::error_json() const { return json::to_text(text_); }

}  // namespace grix::ipc
