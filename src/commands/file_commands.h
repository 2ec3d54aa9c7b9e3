// Binds the attachment, file folder and file tag commands, `bulk_attach_files` and
// `get_storage_stats`.
#pragma once

#include "app/command_context.h"

namespace grix::commands {

void register_file_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
