/*
 * Runs a multi-step change in forked children to list its fault points or to end it at a chosen
 * one, and builds hooks that fail a chosen point in the calling process. The child's exit code
 * tells the parent how the run ended.
 */
#include "support/crash_points.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace grix::testing {
namespace {

// Distinct codes let the parent tell a planned crash from a change that ran to its end: with three
// points, n = 4 exits with 78 and crash_at returns false.
constexpr int kCrashed = 77;
constexpr int kFinished = 78;

// Runs `in_child` in a child process and returns its exit code (-1 when it did not exit).
int run_in_child(const std::function<void()>& in_child) {
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    in_child();
    ::_exit(kFinished);
  }
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> fault_points_of(const Change& change) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  run_in_child([&] {
    ::close(pipe_fds[0]);
    change([&](std::string_view point) -> Status {
      const std::string line = std::string(point) + "\n";
      if (::write(pipe_fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
      return ok_status();
    });
  });
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // Reading ends only because the parent closed its write end too. The child has already exited by
  // now, so all its names must fit in the pipe's buffer.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  std::vector<std::string> points;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    points.push_back(text.substr(start, end - start));
  }
  return points;
}

bool crash_at(const Change& change, std::size_t n) {
  return run_in_child([&] {
    std::size_t seen = 0;
    change([&](std::string_view) -> Status {
      if (++seen == n) ::_exit(kCrashed);
      return ok_status();
    });
  }) == kCrashed;
}

FaultHook fail_at(std::size_t n) {
  // Copies of the hook share this count; points after the nth pass again.
  auto seen = std::make_shared<std::size_t>(0);
  return [seen, n](std::string_view point) -> Status {
    if (++*seen == n) return make_error("injected failure at " + std::string(point));
    return ok_status();
  };
}

}  // namespace grix::testing
