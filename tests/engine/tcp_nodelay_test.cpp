// The engine's connections send each group of commands at once, so Nagle's algorithm must
// not hold a short command back until the last segment is acknowledged (with delayed ACKs
// on the server's side that costs tens of milliseconds per exchange).
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mailfilter/engine/connection.h"

namespace {

// TCP_NODELAY of a socket: 1 set, 0 not, -1 when it cannot be read.
int NoDelay(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
  return value != 0 ? 1 : 0;
}

// The descriptor of this process whose local end is 127.0.0.1:port, other than skip; -1
// when there is none. The connection keeps its socket to itself, so the test finds it by
// the port the server saw it come from.
int SocketBoundTo(int port, int skip) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == skip || fd == ::dirfd(folder)) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      found = fd;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

TEST(TcpNoDelay, EngineConnectionSendsWithoutWaitingForAcks) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  std::string error;
  auto connection =
      engine::ConnectTcp("127.0.0.1", ntohs(address.sin_port), 3000, engine::TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);

  const int engineSide = SocketBoundTo(ntohs(peer.sin_port), accepted);
  ASSERT_GE(engineSide, 0) << "the connection's socket was not found";
  EXPECT_EQ(NoDelay(engineSide), 1);
  // The server's end was left as the system made it: the check tells the two apart.
  EXPECT_EQ(NoDelay(accepted), 0);

  connection->Close();
  ::close(accepted);
  ::close(listener);
}

}  // namespace
