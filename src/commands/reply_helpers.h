// Turning command-body results into replies, shared by the registrations of every command group.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_context.h"
#include "ipc/dispatcher.h"
#include "util/result.h"

namespace grix::commands {

inline ipc::Reply to_reply(const Status& status) { return ipc::Reply::from_status(status); }

// A value with a `to_json` (records, lists of them, texts, numbers) becomes its JSON; an absent
// optional becomes null.
template <class T>
ipc::Reply to_reply(const Result<T>& result) {
  if (!result.ok()) return ipc::Reply::error(result.message());
  if constexpr (requires { result->has_value(); *result.value(); }) {
    if (!result->has_value()) return ipc::Reply::null();
    return ipc::Reply::json(nlohmann::ordered_json(**result));
  } else {
    return ipc::Reply::json(nlohmann::ordered_json(*result));
  }
}

// The value as JSON (records by their to_json), or the error text.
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
ipc::Reply with_session(ipc::CommandContext& ctx, Body&& body) {
  return with_unlocked_session(ctx.state, [&](const vault::Session& session) {
    return to_reply(std::forward<Body>(body)(session));
  });
}

}  // namespace grix::commands
