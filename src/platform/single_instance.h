// One running instance per user. The first start takes a lock and listens on a local socket in a
// folder only this user can enter; a later start finds the lock taken, knocks on the socket (which
// asks the running instance to bring its window forward) and ends. Needs no session bus: it works
// in a bare X session, over SSH forwarding, or under a test's Xvfb.
//
// The lock is an flock on "instance.lock", which the kernel releases when the holder dies, so a
// crashed instance never blocks the next start; its socket file is then replaced.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/user_dirs.h"
#include "util/result.h"

namespace grix::platform {

// $XDG_RUNTIME_DIR/com.grix.app when XDG_RUNTIME_DIR names an absolute folder, else
// <config_home>/com.grix.app; empty when neither is known.
std::filesystem::path instance_dir(const UserDirs& dirs);

// Held by the running instance for as long as it runs.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;  // stops listening, removes the socket, releases the lock

  // Non-blocking listening socket: readable when a later start knocked. For the caller's event loop.
  virtual int listen_fd() const = 0;

  // Answers every knock waiting now (each later start learns that it was heard and may end) and
  // returns how many there were. Connections from another user are refused and not counted.
  // Never blocks.
  virtual int answer_knocks() = 0;
};

// Makes this process the running instance, or hands over to the one that runs:
// - a claim when no other instance holds the lock (the folder is created 0700 when missing);
// - nullptr when another instance holds it and answered the knock within `patience` (it is
//   bringing its window forward; this process should end with success);
// - an error when the folder is unusable (not a folder of this user) or the running instance did
//   not answer within `patience`.
// While the holder is starting (lock taken, socket not yet listening) the knock is retried, and a
// holder that ends meanwhile lets this process take the lock.
Result<std::unique_ptr<InstanceClaim>> claim_single_instance(const std::filesystem::path& dir,
                                                             std::chrono::milliseconds patience);

}  // namespace grix::platform
