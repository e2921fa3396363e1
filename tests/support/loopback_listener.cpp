#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testsupport {

LoopbackListener::LoopbackListener(const char* owner, int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd_, backlog) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error(std::string(owner) + ": cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string(owner) + ": pipe failed");
  }
}

LoopbackListener::~LoopbackListener() {
  ::close(fd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

int LoopbackListener::Accept(int flags) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  if (fds[1].revents != 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, flags);
}

void LoopbackListener::Stop() {
  char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
}

}  // namespace testsupport
