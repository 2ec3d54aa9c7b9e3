// The payload of one command request, as the host received it.
#pragma once

#include <string>

namespace grix::ipc {

class Payload {
 public:
  enum class Type {
    Json,      // the JSON text of the argument object (an empty text counts as an object without keys)
    Bytes,     // raw bytes: no argument can be read from it
    Envelope,  // the binary envelope of envelope.h
  };

  static Payload json(std::string text) { return Payload(Type::Json, std::move(text)); }
  static Payload bytes(std::string raw) { return Payload(Type::Bytes, std::move(raw)); }
  static Payload envelope(std::string body) { return Payload(Type::Envelope, std::move(body)); }

  // Moving leaves nothing of the text behind in the source (a short string lives inside the object).
  Payload(Payload&& other) noexcept;
  Payload& operator=(Payload&& other) noexcept;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  // A JSON payload may carry a password: its text is wiped when the payload goes away. (Raw bytes
  // and envelope data are file contents, which the vault stores encrypted anyway; an envelope's JSON
  // part is wiped like a JSON payload.)
  ~Payload();

  Type type() const { return type_; }
  const std::string& body() const { return body_; }

  // The body of an envelope payload, taken out whole (its JSON part wiped first), for an argument
  // that keeps its bytes where they arrived. The payload is empty afterwards.
  std::string take_envelope_body();

 private:
  Payload(Type type, std::string body) : type_(type), body_(std::move(body)) {}
  void wipe_text();

  Type type_;
  std::string body_;
};

}  // namespace grix::ipc
