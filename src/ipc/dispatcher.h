// The command dispatcher: turns one request (a command name and its payload) into one call of a
// command body and its answer.
//
// Bodies are bound by name at start-up, one registration per command group:
//
//   void register_settings_commands(app::CommandDispatcher& dispatcher) {
//     dispatcher.bind("is_auto_start_enabled", [](ipc::Arguments&, app::CommandContext& ctx) {
//       return ipc::Reply::boolean(is_auto_start_enabled(ctx.state));
//     });
//   }
//
// A name outside the command table, and a name of the table whose body is not bound (yet), both
// answer "Command {name} not found".
//
// What a body receives besides its arguments is the `Context` of the layer that runs the commands
// (app/command_context.h: the shared state and the application handle). The dispatcher only passes
// it on, so the bridge knows nothing of the layers above it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc/arguments.h"
#include "ipc/command_table.h"
#include "ipc/payload.h"
#include "ipc/reply.h"

namespace grix::ipc {

struct CommandRequest {
  std::string name;  // as the page sent it
  Payload payload;
};

namespace dispatch_steps {

// The row `name` binds to. A name outside the command table, or a handler that is empty, stops the
// program: the wiring is wrong.
const CommandSpec& row_to_bind(std::string_view name, bool has_handler);

// Stops the program: `name` was bound twice.
[[noreturn]] void bound_twice(std::string_view name);

// Steps 2 and 3 of Dispatcher::dispatch for the row `spec`, with `body` calling the bound handler.
Reply read_and_run(const CommandSpec& spec, Payload payload, const std::function<Reply(Arguments&)>& body);

}  // namespace dispatch_steps

template <class Context>
class Dispatcher {
 public:
  // Reads nothing of its own beyond the arguments: the handler owns the values it takes out, and
  // any wiping of a secret argument is its business.
  using Handler = std::function<Reply(Arguments& args, Context& ctx)>;

  // Binds the body of the command `name`. Binding a name that is not in the command table, or
  // binding one twice, stops the program: the wiring is wrong. Call before the first dispatch.
  void bind(std::string_view name, Handler handler) {
    const CommandSpec& spec = dispatch_steps::row_to_bind(name, static_cast<bool>(handler));
    if (!handlers_.emplace(spec.name, std::move(handler)).second) dispatch_steps::bound_twice(name);
  }

  // Runs one request to its end on the calling thread (the command thread):
  // 1. the name is matched byte for byte against the table; no match, or no bound body:
  //    Reply::not_found;
  // 2. the arguments are read in row order; the first failure is the answer (no body runs);
  // 3. the body runs and its reply is the answer. An exception from a body becomes the error
  //    "internal error: ..." instead of ending the command thread.
  // The payload is released (and its JSON text wiped) before this returns.
  Reply dispatch(CommandRequest request, Context& ctx) const {
    const CommandSpec* spec = find_command(request.name);
    auto handler = spec ? handlers_.find(spec->name) : handlers_.end();
    if (handler == handlers_.end()) return Reply::not_found(request.name);
    return dispatch_steps::read_and_run(*spec, std::move(request.payload),
                                        [&](Arguments& args) { return handler->second(args, ctx); });
  }

 private:
  std::unordered_map<std::string_view, Handler> handlers_;  // keys point into the command table
};

}  // namespace grix::ipc
