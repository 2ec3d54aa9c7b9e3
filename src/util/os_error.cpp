/*
 * Builds error text and error values from errno codes; the other two functions go through
 * os_error_text, so each message gets the same trimming and suffix.
 */
#include <cerrno>
#include <cstring>

#include "util/os_error.h"

namespace grix {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: thread-safe, returns either `buffer` or a static string.
  std::string message = ::strerror_r(code, buffer, sizeof buffer);
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  // Code 2, for example, gives "No such file or directory (os error 2)".
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

Error os_error(int code) { return Error{os_error_text(code), code}; }

}  // namespace grix
