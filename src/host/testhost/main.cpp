// grix-testhost: the real backend behind HTTP on 127.0.0.1 (host/testhost/test_host.h has the
// routes), for browser tests and conformance checks. Built with the tests, never installed.
//
//   HOME=/tmp/x grix-testhost [--port N]
//   grix-testhost --command-table
//
// --command-table prints the backend's command table as JSON (ipc/command_table.h) and exits: the
// page's contract test reads it.
//
// GRIX_TESTHOST_CHEAP_KDF=1 makes every key derivation the cheapest Argon2id (1 pass, 8 KiB), for
// tests that create and open many vaults; vaults made so open only under the same setting.
//
// Prints its base URL ("http://127.0.0.1:PORT/") as the first line on stdout, then serves until
// SIGINT or SIGTERM.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "host/testhost/test_host.h"
#include "ipc/command_table.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--command-table") == 0) {
    const std::string table = grix::ipc::command_table_json();
    std::printf("%s\n", table.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: grix-testhost [--port N] | grix-testhost --command-table\n");
      return 2;
    }
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    std::fprintf(stderr, "grix-testhost: HOME must be set to an absolute folder\n");
    return 2;
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  grix::host::TestHostOptions options;
  // Tests that start many vaults (the kill tests) ask for the cheapest Argon2id.
  if (const char* cheap = std::getenv("GRIX_TESTHOST_CHEAP_KDF"); cheap != nullptr && std::string_view(cheap) == "1") {
    options.cheap_key_derivation = true;
  }
  grix::host::TestHost host(home, options);
  const int bound = host.bind(port);
  if (bound < 0) {
    std::fprintf(stderr, "grix-testhost: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::atomic<bool> served{false};
  std::thread stopper([&] {
    int received = 0;
    sigwait(&signals, &received);
    signalled = true;
    // A stop that lands before the server has started listening is not seen by it: wait until
    // it listens (or has already ended), then stop it once.
    while (!served && !host.listening()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host.stop();
  });
  host.serve();
  served = true;
  // The server also ends when it fails; then the stopper thread still waits and is woken here.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
