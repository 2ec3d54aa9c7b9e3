// What the command registrations share: running a body on the unlocked session, and turning a
// body's result into the reply.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "ipc/reply.h"
#include "util/result.h"

namespace grix::commands {

// Runs `body(const vault::Session&)` on copies of the held keys and vault path (the key copy is
// wiped when the body returns, whatever it returns), or answers "vault is locked" / "vault path
// not set" without running it.
template <class Body>
ipc::Reply with_unlocked_session(const app::AppState& state, Body&& body) {
  auto session = app::require_unlocked(state);
  if (!session.ok()) return ipc::Reply::error(session.message());
  return std::forward<Body>(body)(*session);
}

// The value as JSON (records by their to_json), or the error text.
template <class T>
ipc::Reply json_reply(const Result<T>& result) {
  if (!result.ok()) return ipc::Reply::error(result.message());
  return ipc::Reply::json(nlohmann::ordered_json(*result));
}

}  // namespace grix::commands
