#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/single_instance.h"
#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAppDir = "com.grix.app";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kAnswer = "ok\n";
constexpr auto kRetryPause = std::chrono::milliseconds(25);

// The OS error `code` (by default errno's) about `what`: "what: message (os error N)".
Error os_error(std::string_view what, int code = errno) { return make_error(std::string(what) + ": " + os_error_text(code)); }
Error os_error(std::string_view what, const Error& error) { return os_error(what, error.os_code); }

// The folder exists, is a real folder (no symbolic link) of this user, and only this user can
// enter it: otherwise another user could answer our knocks or squat the lock.
Status prepare_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(dir.string());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return os_error(dir.string());
  if (!S_ISDIR(st.st_mode)) return make_error(dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return make_error(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return os_error(dir.string());
  return ok_status();
}

// The socket address of `dir`/instance.sock. A path too long for sun_path goes through the open
// folder descriptor instead (/proc/self/fd/N/instance.sock), which the kernel resolves the same way.
Result<sockaddr_un> socket_address(const fs::path& dir, int dir_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir / kSocketName).string();
  if (path.size() >= sizeof(address.sun_path)) {
    path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  }
  if (path.size() >= sizeof(address.sun_path)) return make_error("the instance socket path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

class LinuxInstanceClaim final : public InstanceClaim {
 public:
  LinuxInstanceClaim(UniqueFd lock, UniqueFd dir, UniqueFd listener) : lock_(std::move(lock)), dir_(std::move(dir)), listener_(std::move(listener)) {}
  ~LinuxInstanceClaim() override {
    listener_.reset();
    ::unlinkat(dir_.get(), kSocketName, 0);  // before the lock goes: the next holder binds anew anyway
  }

  int listen_fd() const override { return listener_.get(); }

  int answer_knocks() override {
    int answered = 0;
    for (;;) {
      UniqueFd peer(retry_on_interrupt(
          [&] { return ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
      if (!peer.valid()) {
        if (errno == ECONNABORTED) continue;
        return answered;  // EAGAIN: no more knocks; anything else: nothing we could answer
      }
      ucred credentials{};
      socklen_t length = sizeof credentials;
      if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
          credentials.uid != ::geteuid()) {
        continue;
      }
      // A short answer into an empty socket buffer never blocks; a knocker that already left is
      // no error.
      (void)::send(peer.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      ++answered;
    }
  }

 private:
  UniqueFd lock_;
  UniqueFd dir_;
  UniqueFd listener_;
};

Result<UniqueFd> listen_on(const sockaddr_un& address, int dir_fd) {
  ::unlinkat(dir_fd, kSocketName, 0);  // left by an instance that died
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return os_error("instance socket");
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return os_error("instance socket");
  }
  if (::listen(listener.get(), 16) != 0) return os_error("instance socket");
  return listener;
}

enum class Knock { Answered, NobodyListens, NoAnswer };

// Connects and waits for the running instance's answer until `deadline`.
Knock knock(const sockaddr_un& address, Clock::time_point deadline) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return Knock::NobodyListens;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Knock::NobodyListens;
  }
  std::string received;
  while (received.size() < kAnswer.size()) {
    const Result<bool> readable = wait_readable(socket.get(), deadline);
    if (!readable.ok() || !*readable) return Knock::NoAnswer;
    char buffer[8];
    const ssize_t n = retry_on_interrupt([&] { return ::recv(socket.get(), buffer, sizeof buffer, 0); });
    if (n <= 0) return Knock::NobodyListens;  // closed without answering: it is ending
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received.compare(0, kAnswer.size(), kAnswer) == 0 ? Knock::Answered : Knock::NoAnswer;
}

}  // namespace

std::filesystem::path instance_dir(const UserDirs& dirs) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / kAppDir;
  if (dirs.config_home.empty()) return {};
  return dirs.config_home / kAppDir;
}

Result<std::unique_ptr<InstanceClaim>> claim_single_instance(const fs::path& dir, std::chrono::milliseconds patience) {
  if (dir.empty()) return make_error("no folder for the instance lock: neither XDG_RUNTIME_DIR nor HOME is set");
  GRIX_TRY_STATUS(prepare_dir(dir));
  Result<UniqueFd> dir_fd = open_fd(dir, O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (!dir_fd.ok()) return os_error(dir.string(), dir_fd.error());
  Result<UniqueFd> lock = open_fd_at(dir_fd->get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (!lock.ok()) return os_error((dir / kLockName).string(), lock.error());
  GRIX_TRY_ASSIGN(const sockaddr_un address, socket_address(dir, dir_fd->get()));

  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (retry_on_interrupt([&] { return ::flock(lock->get(), LOCK_EX | LOCK_NB); }) == 0) {
      GRIX_TRY_ASSIGN(UniqueFd listener, listen_on(address, dir_fd->get()));
      return std::unique_ptr<InstanceClaim>(std::make_unique<LinuxInstanceClaim>(
          std::move(lock).value(), std::move(dir_fd).value(), std::move(listener)));
    }
    if (errno != EWOULDBLOCK) return os_error((dir / kLockName).string());

    switch (knock(address, deadline)) {
      case Knock::Answered:
        return std::unique_ptr<InstanceClaim>();
      case Knock::NoAnswer:
        return make_error("another instance of Grix is running but did not answer");
      case Knock::NobodyListens:
        break;  // the holder is starting or ending: try the lock and the knock again
    }
    if (Clock::now() >= deadline) return make_error("another instance of Grix is running but did not answer");
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace grix::platform
