#include "ipc/reply.h"

namespace grix::ipc {
namespace {

std::string dump(const nlohmann::ordered_json& value) {
  // Texts from the vault are valid UTF-8; replacing guards against a file name or OS message that
  // is not, instead of failing the whole answer.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Reply Reply::json(const nlohmann::ordered_json& value) { return Reply(Type::Json, dump(value)); }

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

std::string Reply::error_json() const { return dump(nlohmann::ordered_json(text_)); }

}  // namespace grix::ipc
