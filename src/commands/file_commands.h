// Binds the attachment, file folder and file tag commands, `bulk_attach_files` and
// `get_storage_stats`.
#pragma once

#include "ipc/dispatcher.h"

namespace grix::commands {

void register_file_commands(ipc::Dispatcher& dispatcher);

}  // namespace grix::commands
