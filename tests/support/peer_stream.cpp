#include "tests/support/peer_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

PeerStream::~PeerStream() {
  // No close_notify: a dropped connection must look like a hang-up to the client.
  SSL_free(ssl_);
  ::close(fd_);
}

bool PeerStream::Wait(short events, int timeoutMs, PeerRead* why) {
  pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = PeerRead::Error;
    } else if (n == 0) {
      *why = PeerRead::TimedOut;
    } else if (fds[1].revents != 0) {
      *why = PeerRead::Stopped;
    } else {
      return true;
    }
    return false;
  }
}

bool PeerStream::AcceptTls(SSL_CTX* context, int timeoutMs) {
  // OpenSSL drives the handshake on a non-blocking socket; poll() bounds it.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd_);
  for (;;) {
    ERR_clear_error();
    int rc = SSL_accept(ssl);
    if (rc == 1) break;
    int error = SSL_get_error(ssl, rc);
    PeerRead why;
    short events = error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
        Wait(events, timeoutMs, &why))
      continue;
    SSL_free(ssl);
    ERR_clear_error();
    return false;
  }
  ssl_ = ssl;
  return true;
}

PeerRead PeerStream::Read(std::string* out, int timeoutMs) {
  if (ssl_ != nullptr) return ReadTls(out, timeoutMs);
  PeerRead why;
  if (!Wait(POLLIN, timeoutMs, &why)) return why;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0) {
    out->append(buffer, static_cast<size_t>(n));
    return PeerRead::Data;
  }
  if (n == 0 || errno == ECONNRESET) return PeerRead::Closed;
  return errno == EAGAIN || errno == EINTR ? PeerRead::TimedOut : PeerRead::Error;
}

PeerRead PeerStream::ReadTls(std::string* out, int timeoutMs) {
  char buffer[65536];
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      out->append(buffer, static_cast<size_t>(n));
      return PeerRead::Data;
    }
    int error = SSL_get_error(ssl_, n);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return PeerRead::Closed;
    PeerRead why;
    if (!Wait(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeoutMs, &why)) return why;
  }
}

bool PeerStream::Write(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const char* data = bytes.data() + sent;
    int length = static_cast<int>(bytes.size() - sent);
    ssize_t n;
    int error = SSL_ERROR_WANT_WRITE;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      n = SSL_write(ssl_, data, length);
      if (n <= 0) error = SSL_get_error(ssl_, static_cast<int>(n));
    } else {
      n = ::send(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    PeerRead why;
    short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
        !Wait(events, 5000, &why))
      return false;
  }
  return true;
}

}  // namespace testsupport
