// The answer to one command request: a JSON value, raw bytes, or an error text.
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::ipc {

class Reply {
 public:
  enum class Type { Json, Bytes, Error };

  // Text that already is one serialized JSON value (see util/json_writer.h).
  static Reply json_text(std::string text) { return Reply(Type::Json, std::move(text)); }
  static Reply null() { return json_text("null"); }
  static Reply boolean(bool value) { return json_text(value ? "true" : "false"); }
  static Reply text(std::string_view value);
  // Raw bytes, sent without any JSON around them.
  static Reply bytes(Bytes data);
  // An error text, sent to the page unchanged as the rejection's reason.
  static Reply error(std::string message) { return Reply(Type::Error, std::move(message)); }
  // "Command {name} not found", the name inserted unchanged.
  static Reply not_found(std::string_view name);

  // nothing when `status` succeeded, else its error text.
  static Reply from_status(const Status& status) { return status.ok() ? null() : error(status.message()); }

  Type type() const { return type_; }
  bool is_error() const { return type_ == Type::Error; }
  // False only for not_found: the host may answer that with a status of its own.
  bool command_found() const { return found_; }
  // The JSON text (Json) or the error text (Error).
  const std::string& text() const { return text_; }
  // The text, moved out: a large answer goes on to the host without a copy.
  std::string take_text() { return std::move(text_); }
  const Bytes& data() const { return data_; }
  Bytes take_data() { return std::move(data_); }

  // The error text as the page receives it: one JSON string (invalid UTF-8 replaced by U+FFFD).
  std::string error_json() const;

 private:
  Reply(Type type, std::string text) : type_(type), text_(std::move(text)) {}

  Type type_;
  std::string text_;
  Bytes data_;
  bool found_ = true;
};

}  // namespace grix::ipc
