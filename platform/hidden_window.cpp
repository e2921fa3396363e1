// Each hidden window is a Unix datagram socket; a posted message is one datagram holding
// the 4-byte message number. Who may post is guarded twice: the socket folder is open to
// its owner only, and the window asks the kernel for each sender's credentials
// (SO_PASSCRED) and drops datagrams of any other user.
#include "platform/hidden_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/hidden_window_folder.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"

namespace platform {
namespace {

constexpr int kSendTimeoutMs = 2000;  // a window that takes nothing for this long is hung

std::string Quoted(const std::string& title) { return "\"" + title + "\""; }

std::string NobodyHas(const std::string& title) {
  return "no running program has the window " + Quoted(title);
}

bool AddressOf(const std::string& path, sockaddr_un* address) {
  if (path.size() > kMaxSocketPath) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A datagram socket connected to the window's socket, or -1 with errno set.
int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool IsLive(const std::string& path) {
  int fd = ConnectTo(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The lock of a title, taken without waiting. A lock file unlinked by its last owner
// between our open and our lock is not the title's lock any more, so that case opens
// the path again.
int LockTitle(const std::string& lockPath) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = OpenOwnFile(lockPath, O_RDWR | O_CREAT);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

int BindSocket(const std::string& path) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::unlink(path.c_str());  // a socket file left by a program that crashed
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<HiddenWindow> HiddenWindow::Register(const std::string& title, std::string* error) {
  if (!PrepareHiddenWindowFolder(error)) return nullptr;
  const std::string path = WindowSocketPath(title);
  if (path.size() > kMaxSocketPath) {
    *error = "the folder " + HiddenWindowFolder() + " is too long a path for window sockets";
    return nullptr;
  }
  const std::string lockPath = WindowLockPath(title);
  int lockFd = LockTitle(lockPath);
  // The probe also catches an owner whose lock file was cleaned away underneath it.
  if (lockFd < 0 || IsLive(path)) {
    if (lockFd >= 0) ::close(lockFd);
    *error = "a running program has the window " + Quoted(title) + " already";
    return nullptr;
  }
  int fd = BindSocket(path);
  if (fd < 0) {
    *error = "cannot make the socket " + path + ": " + std::strerror(errno);
    ::close(lockFd);
    return nullptr;
  }
  return std::unique_ptr<HiddenWindow>(new HiddenWindow(fd, path, lockFd, lockPath));
}

// The files go before the lock is released, so the next owner never finds ours.
HiddenWindow::~HiddenWindow() {
  ::unlink(path_.c_str());
  ::close(fd_);
  ::unlink(lockPath_.c_str());
  ::close(lockFd_);
}

std::optional<uint32_t> HiddenWindow::TakeMessage() {
  for (;;) {
    uint32_t message = 0;
    iovec data{&message, sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // nothing waits
    }
    const cmsghdr* credentials = CMSG_FIRSTHDR(&header);
    if (n != sizeof message || !credentials || credentials->cmsg_type != SCM_CREDENTIALS) {
      continue;  // not one of our posts
    }
    ucred sender;
    std::memcpy(&sender, CMSG_DATA(credentials), sizeof sender);
    if (sender.uid == ::geteuid()) return message;
  }
}

std::optional<uint32_t> HiddenWindow::WaitMessage(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (auto message = TakeMessage()) return message;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait = static_cast<int>(left.count());
    }
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, wait) < 0 && errno != EINTR) return std::nullopt;
  }
}

bool PostWindowMessage(const std::string& title, uint32_t message, std::string* error) {
  // A socket in a folder that others can change may be anybody's; no post goes there.
  const std::string folder = HiddenWindowFolder();
  std::string problem;
  if (!IsPrivateFolder(folder, &problem)) {
    *error = ::access(folder.c_str(), F_OK) == 0 ? problem : NobodyHas(title);
    return false;
  }
  int fd = ConnectTo(WindowSocketPath(title));
  if (fd < 0) {
    const bool nobody = errno == ENOENT || errno == ECONNREFUSED;
    *error = nobody ? NobodyHas(title)
                    : "cannot reach the window " + Quoted(title) + ": " + std::strerror(errno);
    return false;
  }
  timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ssize_t sent = ::send(fd, &message, sizeof message, MSG_NOSIGNAL);
  const int saved = errno;
  ::close(fd);
  if (sent != static_cast<ssize_t>(sizeof message)) {
    *error = "the window " + Quoted(title) + " takes no messages: " + std::strerror(saved);
    return false;
  }
  return true;
}

bool HiddenWindowExists(const std::string& title) { return IsLive(WindowSocketPath(title)); }

}  // namespace platform
