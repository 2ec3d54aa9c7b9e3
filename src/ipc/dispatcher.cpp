#include "ipc/dispatcher.h"

#include <exception>
#include <new>

#include "ipc/command_table.h"
#include "util/fatal.h"

namespace grix::ipc {

void Dispatcher::bind(std::string_view name, Handler handler) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) fatal("cannot bind `" + std::string(name) + "`: it is not a command of the table");
  if (!handler) fatal("cannot bind `" + std::string(name) + "`: no handler");
  if (!handlers_.emplace(spec->name, std::move(handler)).second) {
    fatal("cannot bind `" + std::string(name) + "` twice");
  }
}

Reply Dispatcher::dispatch(CommandRequest request, CommandContext& ctx) const {
  const CommandSpec* spec = find_command(request.name);
  auto handler = spec ? handlers_.find(spec->name) : handlers_.end();
  if (handler == handlers_.end()) return Reply::not_found(request.name);
  try {
    auto args = read_arguments(*spec, request.payload);
    if (!args.ok()) return Reply::error(args.message());
    {
      // The payload is not needed any more; release it before the body runs, so a large request
      // does not stay in memory beside what the body makes of it.
      Payload consumed = std::move(request.payload);
    }
    return handler->second(*args, ctx);
  } catch (const std::bad_alloc&) {
    return Reply::error("internal error: out of memory");
  } catch (const std::exception& e) {
    return Reply::error(std::string("internal error: ") + e.what());
  }
}

}  // namespace grix::ipc
