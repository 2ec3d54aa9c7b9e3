#include "commands/registry.h"

#include "commands/settings.h"

namespace grix::commands {

void register_all_commands(ipc::Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
}

}  // namespace grix::commands
