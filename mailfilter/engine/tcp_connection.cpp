#include "mailfilter/engine/tcp_connection.h"

#include <errno.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mailfilter/engine/socket_wait.h"

namespace engine {

TcpConnection::TcpConnection(int fd, int ioTimeoutMs) : fd_(fd), ioTimeoutMs_(ioTimeoutMs) {}

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::Close() {
  if (ssl_ != nullptr) {
    // One non-blocking close_notify, without waiting for the peer's: the protocol's own
    // closing command has already been answered or given up on.
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TcpConnection::Send(std::string_view bytes) {
  if (fd_ < 0) return false;
  return ssl_ != nullptr ? SendTls(bytes) : SendPlain(bytes);
}

ReceiveResult TcpConnection::Receive(char* buffer, size_t capacity, int timeoutMs) {
  if (fd_ < 0 || buffer == nullptr || capacity == 0) return {ReceiveStatus::Error, 0};
  return ssl_ != nullptr ? ReceiveTls(buffer, capacity, timeoutMs)
                         : ReceivePlain(buffer, capacity, timeoutMs);
}

bool TcpConnection::SendPlain(std::string_view bytes) {
  Deadline deadline(ioTimeoutMs_);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a server that hung up must give an error here, not kill the program.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      deadline = Deadline(ioTimeoutMs_);  // the bound is on a stall, not on the whole size
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitForSocket(fd_, POLLOUT, deadline) != WaitResult::Ready) return false;
      continue;
    }
    return false;
  }
  return true;
}

ReceiveResult TcpConnection::ReceivePlain(char* buffer, size_t capacity, int timeoutMs) {
  Deadline deadline(timeoutMs);
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n > 0) return {ReceiveStatus::Data, static_cast<size_t>(n)};
    if (n == 0) return {ReceiveStatus::Closed, 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReceiveStatus::Error, 0};
    switch (WaitForSocket(fd_, POLLIN, deadline)) {
      case WaitResult::Ready:
        break;
      case WaitResult::TimedOut:
        return {ReceiveStatus::TimedOut, 0};
      case WaitResult::Error:
        return {ReceiveStatus::Error, 0};
    }
  }
}

}  // namespace engine
