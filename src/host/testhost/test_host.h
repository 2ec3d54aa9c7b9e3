// The test host's server: the real backend behind HTTP on 127.0.0.1, for browser tests,
// conformance checks and the bridge benchmarks. The vault is the real one under
// $HOME/Documents/Grix; the per-user folders are $HOME/.local/share and $HOME/.config (the XDG
// variables are ignored, so a test never touches the real user's files).
//
// Routes
//   POST /__ipc/cmd/<name>   a command. Body: the JSON argument object (any Content-Type but the two
//                            below), raw bytes ("application/octet-stream"), or the binary envelope
//                            ("application/x-grix-envelope", ipc/envelope.h). Answer: 200 with
//                            application/json (the value) or application/octet-stream (raw bytes);
//                            a failure is 400 (404 for an unknown command) with the error text as a
//                            JSON string.
//   POST /__ipc/host/<op>    an emulated host operation (ipc/host_ops.h); dialogs answer from the queue.
//   GET  /__ipc/events       server-sent events, one "event: <name>" with "data: null" and its position
//                            as "id" per event; Last-Event-ID resumes after that position.
//   POST /__test/dialog-queue       body: a JSON array of answers (a path, a list of paths, or null).
//   POST /__test/trigger/<what>     session-lock | tray-host-appeared | tray-lock | global-shortcut
//   POST /__test/advance-clock      body: {"seconds": N}: moves the backend's clocks (monotonic and
//                                   wall) N seconds ahead, so idleness and waits pass without waiting.
//   GET  /__test/events             the events so far, as a JSON array of names.
//   POST /__test/events/clear       forgets the events so far (for /__test/events).
//   GET  /__test/host-log           the host operations so far: [{"op": ..., "body": ...}].
//   GET  anything else       the embedded page files (assets/embedded_assets.h; unknown paths give
//                            /index.html, /__ipc/ paths never do), Brotli-decoded for the client.
#pragma once

#include <filesystem>
#include <memory>

namespace grix::host {

struct TestHostOptions {
  // Every key derivation the cheapest Argon2id (1 pass, 8 KiB), for tests that create and open many
  // vaults; vaults made so open only under the same setting. The program itself has no such switch.
  bool cheap_key_derivation = false;
};

class TestHost {
 public:
  // The backend for the vault under `home`, started; the server is not listening yet.
  explicit TestHost(const std::filesystem::path& home, TestHostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Binds to 127.0.0.1 (`port` 0: any free port). Returns the port, or -1.
  int bind(int port);
  // Serves until stop() (or a failure of the server); call after bind.
  void serve();
  bool listening() const;
  // Ends serve(); safe to call from another thread, also before serve() has begun listening.
  void stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace grix::host
