// The command dispatcher: turns one request (a command name and its payload) into one call of a
// command body and its answer.
//
// Bodies are bound by name at start-up, one registration per command group:
//
//   void register_settings_commands(ipc::Dispatcher& dispatcher) {
//     dispatcher.bind("save_settings", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
//       return ipc::Reply::from_status(save_settings(args.take_settings("settings"), ctx.state, ctx.desktop));
//     });
//   }
//
// A name outside the command table, and a name of the table whose body is not bound (yet), both
// answer "Command {name} not found".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc/arguments.h"
#include "ipc/payload.h"
#include "ipc/reply.h"

namespace grix::ipc {

// What a body receives besides its payload arguments: the shared state and the application handle.
// The dispatcher only passes it on; the application, which owns both, completes it
// (app/command_context.h), so the bridge does not depend on the layer above it.
struct CommandContext;

struct CommandRequest {
  std::string name;  // as the page sent it
  Payload payload;
};

class Dispatcher {
 public:
  // Reads nothing of its own beyond the arguments: the handler owns the values it takes out, and
  // any wiping of a secret argument is its business.
  using Handler = std::function<Reply(Arguments& args, CommandContext& ctx)>;

  // Binds the body of the command `name`. Binding a name that is not in the command table, or
  // binding one twice, stops the program: the wiring is wrong. Call before the first dispatch.
  void bind(std::string_view name, Handler handler);

  // Runs one request to its end on the calling thread (the command thread):
  // 1. the name is matched byte for byte against the table; no match, or no bound body:
  //    Reply::not_found;
  // 2. the arguments are read in row order; the first failure is the answer (no body runs);
  // 3. the body runs and its reply is the answer. An exception from a body becomes the error
  //    "internal error: ..." instead of ending the command thread.
  // The payload is released (and its JSON text wiped) before this returns.
  Reply dispatch(CommandRequest request, CommandContext& ctx) const;

 private:
  std::unordered_map<std::string_view, Handler> handlers_;  // keys point into the command table
};

}  // namespace grix::ipc
