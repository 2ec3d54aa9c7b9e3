#include "ipc/dispatcher.h"

#include <exception>
#include <new>

#include "util/fatal.h"

namespace grix::ipc::dispatch_steps {

const CommandSpec& row_to_bind(std::string_view name, bool has_handler) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) fatal("cannot bind `" + std::string(name) + "`: it is not a command of the table");
  if (!has_handler) fatal("cannot bind `" + std::string(name) + "`: no handler");
  return *spec;
}

void bound_twice(std::string_view name) { fatal("cannot bind `" + std::string(name) + "` twice"); }

Reply read_and_run(const CommandSpec& spec, Payload payload, const std::function<Reply(Arguments&)>& body) {
  try {
    auto args = read_arguments(spec, payload);
    if (!args.ok()) return Reply::error(args.message());
    {
      // The payload is not needed any more; release it before the body runs, so a large request
      // does not stay in memory beside what the body makes of it.
      Payload consumed = std::move(payload);
    }
    return body(*args);
  } catch (const std::bad_alloc&) {
    return Reply::error("internal error: out of memory");
  } catch (const std::exception& e) {
    return Reply::error(std::string("internal error: ") + e.what());
  }
}

}  // namespace grix::ipc::dispatch_steps
