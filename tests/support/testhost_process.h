// The real grix-testhost as a child process, as the browser tests start it: HOME points at a
// folder of the test, the base URL is read from its first line on stdout.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace grix::testing {

class TestHostProcess {
 public:
  // `environment`: further "NAME=value" entries (HOME, PATH and ASAN_OPTIONS are set already).
  explicit TestHostProcess(const std::filesystem::path& home, std::vector<std::string> environment = {})
      : environment_(std::move(environment)) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    environment_.push_back("HOME=" + home.string());
    environment_.push_back("PATH=/usr/bin:/bin");
    if (const char* asan = std::getenv("ASAN_OPTIONS")) environment_.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> envp;
    for (std::string& entry : environment_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GRIX_TESTHOST_PATH), nullptr};
    const int spawned = posix_spawn(&pid_, GRIX_TESTHOST_PATH, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    FILE* stream = ::fdopen(out[0], "r");
    char line[256] = {};
    if (std::fgets(line, sizeof line, stream)) base_url_ = line;
    std::fclose(stream);
    while (!base_url_.empty() && (base_url_.back() == '\n' || base_url_.back() == '\r')) base_url_.pop_back();
  }

  TestHostProcess(const TestHostProcess&) = delete;
  TestHostProcess& operator=(const TestHostProcess&) = delete;

  // Asks the host to stop; one that has not stopped after a grace period is ended outright, so a
  // stuck shutdown shows in the host's own exit status and never hangs the suite.
  ~TestHostProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int waited_ms = 0; waited_ms < 10'000; waited_ms += 10) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) return;
      ::usleep(10'000);
    }
    std::fprintf(stderr, "grix-testhost %d did not stop within 10 s of SIGTERM; killing it\n", static_cast<int>(pid_));
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }

  // Stops the host and returns its exit status.
  int stop() { return end_with(SIGTERM); }

  // Ends the host at once, as a crash or a power cut would: no handler, no clean-up.
  int kill() { return end_with(SIGKILL); }

  const std::string& base_url() const { return base_url_; }
  // "http://127.0.0.1:PORT", for an HTTP client.
  std::string origin() const { return base_url_.empty() ? base_url_ : base_url_.substr(0, base_url_.size() - 1); }

 private:
  int end_with(int signal) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  std::string base_url_;
  std::vector<std::string> environment_;
};

}  // namespace grix::testing
