#include <fcntl.h>
#include <poll.h>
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

namespace grix::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAppDir = "com.grix.app";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kAnswer = "ok\n";
constexpr auto kRetryPause = std::chrono::milliseconds(25);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Error os_error(std::string_view what) { return make_error(std::string(what) + ": " + last_os_error_text()); }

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
  LinuxInstanceClaim(Fd lock, Fd dir, Fd listener) : lock_(std::move(lock)), dir_(std::move(dir)), listener_(std::move(listener)) {}
  ~LinuxInstanceClaim() override {
    listener_.reset();
    ::unlinkat(dir_.get(), kSocketName, 0);  // before the lock goes: the next holder binds anew anyway
  }

  int listen_fd() const override { return listener_.get(); }

  int answer_knocks() override {
    int answered = 0;
    for (;;) {
      Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer.valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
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
  Fd lock_;
  Fd dir_;
  Fd listener_;
};

Result<Fd> listen_on(const sockaddr_un& address, int dir_fd) {
  ::unlinkat(dir_fd, kSocketName, 0);  // left by an instance that died
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return Knock::NobodyListens;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Knock::NobodyListens;
  }
  std::string received;
  while (received.size() < kAnswer.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Knock::NoAnswer;
    pollfd readable{socket.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Knock::NoAnswer;
    char buffer[8];
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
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
  Fd dir_fd(::open(dir.c_str(), O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dir_fd.valid()) return os_error(dir.string());
  Fd lock(::openat(dir_fd.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return os_error((dir / kLockName).string());
  GRIX_TRY_ASSIGN(const sockaddr_un address, socket_address(dir, dir_fd.get()));

  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      GRIX_TRY_ASSIGN(Fd listener, listen_on(address, dir_fd.get()));
      return std::unique_ptr<InstanceClaim>(
          std::make_unique<LinuxInstanceClaim>(std::move(lock), std::move(dir_fd), std::move(listener)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return os_error((dir / kLockName).string());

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
