// Turning command-body results into replies, shared by the registrations of every command group.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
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

// Runs `body` with a copy of the unlocked vault session ("vault is locked" / "vault path not set"
// otherwise); the key copy is wiped when the command ends.
template <class Body>
ipc::Reply with_session(ipc::CommandContext& ctx, Body&& body) {
  auto session = app::require_unlocked(ctx.state);
  if (!session.ok()) return ipc::Reply::error(session.message());
  return to_reply(std::forward<Body>(body)(*session));
}

}  // namespace grix::commands
