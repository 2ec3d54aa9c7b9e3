#pragma once

#include <cerrno>
#include <string>

#include "util/result.h"

namespace grix {

// The display text of an operating-system error code: the system's message, then " (os error N)".
std::string os_error_text(int code);

// The same for the current errno.
std::string last_os_error_text();

// The error value of an operating-system error code, by default the current errno's: its text, and
// the code itself in Error::os_code.
Error os_error(int code = errno);

}  // namespace grix
