// ConnectTcp: name resolution and a time-bounded connect, address by address.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/socket_wait.h"
#include "mailfilter/engine/tcp_connection.h"

namespace engine {
namespace {

std::string Describe(int err) {
  switch (err) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "timed out";
    case ENETUNREACH:
      return "network unreachable";
    case EHOSTUNREACH:
      return "host unreachable";
    default:
      return strerror(err);
  }
}

addrinfo* Resolve(const std::string& host, int port, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;  // IPv6 and IPv4, in the resolver's preferred order
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    *why = "cannot resolve host " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  return list;
}

// A connected non-blocking socket, or -1 with *why set.
int ConnectOne(const addrinfo& address, const Deadline& deadline, std::string* why) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) {
    *why = Describe(errno);
    return -1;
  }
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      WaitResult wait = WaitForSocket(fd, POLLOUT, deadline);
      socklen_t length = sizeof err;
      if (wait == WaitResult::TimedOut) {
        err = ETIMEDOUT;
      } else if (wait == WaitResult::Error) {
        err = errno;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        err = errno;
      }
    }
  }
  if (err == 0) return fd;
  ::close(fd);
  *why = Describe(err);
  return -1;
}

int CountAddresses(const addrinfo* list) {
  int count = 0;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) ++count;
  return count;
}

// Tries every address in turn. Each gets an equal share of the time left, so one
// address that swallows packets (a broken IPv6 route) cannot use up the whole bound.
int ConnectAny(const addrinfo* list, int timeoutMs, std::string* why) {
  Deadline whole(timeoutMs);
  int left = CountAddresses(list);
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next, --left) {
    int remaining = whole.RemainingMs();
    if (remaining == 0) {
      *why = "timed out";
      break;
    }
    int fd = ConnectOne(*a, Deadline(remaining < 0 ? -1 : remaining / left), why);
    if (fd >= 0) return fd;
  }
  return -1;
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, int port, int timeoutMs,
                                       TlsMode tls, std::string* error) {
  if (port < 1 || port > 65535) {
    SetError(error, "invalid port " + std::to_string(port));
    return nullptr;
  }
  std::string why;
  addrinfo* list = Resolve(host, port, &why);
  if (list == nullptr) {
    SetError(error, why);
    return nullptr;
  }
  int fd = ConnectAny(list, timeoutMs, &why);
  freeaddrinfo(list);
  if (fd < 0) {
    SetError(error, "cannot connect to " + host + " port " + std::to_string(port) + ": " + why);
    return nullptr;
  }
  // Commands go out as soon as they are written: each group of them is one write, and
  // waiting for the ACK of the last segment (Nagle meeting the server's delayed ACKs)
  // would stall every reply by tens of milliseconds.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto connection = std::make_unique<TcpConnection>(fd, timeoutMs);
  if (tls == TlsMode::Implicit && !connection->StartTls(host, &why)) {
    SetError(error, why);
    return nullptr;
  }
  return connection;
}

}  // namespace engine
