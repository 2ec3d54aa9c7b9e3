// Turning command-body results into replies, shared by the registrations of every command group.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/command_context.h"
#include "util/json_writer.h"
#include "util/result.h"

namespace grix::commands {

inline ipc::Reply to_reply(const Status& status) { return ipc::Reply::from_status(status); }

// A value the JSON writer can write (records by their write_json, lists of them, texts, numbers)
// becomes its JSON; an absent optional becomes null.
template <json::Writable T>
ipc::Reply to_reply(const Result<T>& result) {
  if (!result.ok()) return ipc::Reply::error(result.message());
  return ipc::Reply::json_text(json::to_text(*result));
}

// Text that already is the reply's JSON, moved into it, or the error text.
inline ipc::Reply json_text_reply(Result<std::string>&& text) {
  if (!text.ok()) return ipc::Reply::error(text.message());
  return ipc::Reply::json_text(std::move(text).value());
}

// The value as JSON (records by their write_json), or the error text.
template <class T>
ipc::Reply json_reply(const Result<T>& result) {
  return to_reply(result);
}

// Runs `body(const vault::Session&)` on copies of the held keys and vault path (the key copy is
// wiped when the body returns, whatever it returns), or answers "vault is locked" / "vault path
// not set" without running it. `body` returns the Reply itself.
template <class Body>
ipc::Reply with_unlocked_session(const app::AppState& state, Body&& body) {
  auto session = app::require_unlocked(state);
  if (!session.ok()) return ipc::Reply::error(session.message());
  return std::forward<Body>(body)(*session);
}

// As with_unlocked_session, for a body that returns a Result or Status.
template <class Body>
ipc::Reply with_session(app::CommandContext& ctx, Body&& body) {
  return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
    return to_reply(std::forward<Body>(body)(session));
  });
}

}  // namespace grix::commands
