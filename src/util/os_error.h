#pragma once

#include <string>

namespace grix {

// The display text of an operating-system error code: the system's message, then " (os error N)".
std::string os_error_text(int code);

// The same for the current errno.
std::string last_os_error_text();

}  // namespace grix
