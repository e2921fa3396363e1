// The plain TCP connection: how connecting fails, how receives end, how sends cope with a
// slow or vanished peer. TLS is in tls_connection_test.cpp.
#include "mailfilter/engine/connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/daemon_control.h"
#include "tests/support/scripted_peer.h"

namespace {

using engine::Connection;
using engine::ConnectTcp;
using engine::ReceiveStatus;
using engine::TlsMode;
using namespace testsupport;

constexpr int kTimeoutMs = 3000;

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Collects received bytes until they contain `until` or the connection stops giving data.
std::string ReadUntil(Connection& connection, const std::string& until) {
  std::string text;
  char buffer[256];
  while (text.find(until) == std::string::npos) {
    engine::ReceiveResult r = connection.Receive(buffer, sizeof buffer, kTimeoutMs);
    if (r.status != ReceiveStatus::Data) break;
    text.append(buffer, r.length);
  }
  return text;
}

std::unique_ptr<Connection> Connect(const std::string& host, int port, TlsMode tls,
                                    std::string* error) {
  return ConnectTcp(host, port, kTimeoutMs, tls, error);
}

TEST(ConnectTcp, RefusedPortIsReportedAtOnce) {
  int port = FreeLoopbackPorts(1).at(0);  // nobody listens there now
  std::string error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect("127.0.0.1", port, TlsMode::None, &error), nullptr);
  EXPECT_LT(MillisecondsSince(start), 1000);
  EXPECT_NE(error.find("connection refused"), std::string::npos) << error;
  EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
}

TEST(ConnectTcp, UnresolvableHostIsNamedInTheError) {
  std::string error;
  EXPECT_EQ(Connect("no-such-host.invalid", 110, TlsMode::None, &error), nullptr);
  EXPECT_NE(error.find("cannot resolve host no-such-host.invalid"), std::string::npos) << error;
}

TEST(ConnectTcp, PortOutsideTheRangeIsRefusedBeforeResolving) {
  for (int port : {0, -1, 65536}) {
    std::string error;
    EXPECT_EQ(Connect("127.0.0.1", port, TlsMode::None, &error), nullptr) << port;
    EXPECT_EQ(error, "invalid port " + std::to_string(port));
  }
}

TEST(ConnectTcp, ConnectThatIsNeverAnsweredTimesOut) {
  // A listener with a full backlog that never accepts leaves further connects pending.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  std::string error;
  std::vector<std::unique_ptr<Connection>> queued;
  std::unique_ptr<Connection> last;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    start = std::chrono::steady_clock::now();
    last = ConnectTcp("127.0.0.1", port, 200, TlsMode::None, &error);
    if (!last) break;
    queued.push_back(std::move(last));
  }
  ::close(listener);
  ASSERT_EQ(last, nullptr) << "the backlog never filled";
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
  EXPECT_GE(MillisecondsSince(start), 190);
  EXPECT_LT(MillisecondsSince(start), 1500);
}

TEST(ConnectTcp, ReachesIpv6Loopback) {
  int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    if (listener >= 0) ::close(listener);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::string error;
  auto connection = Connect("::1", ntohs(address.sin6_port), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  timeval bound{2, 0};
  setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  EXPECT_TRUE(connection->Send("NOOP\r\n"));
  char got[6] = {};
  EXPECT_EQ(::recv(accepted, got, sizeof got, MSG_WAITALL), 6);
  EXPECT_EQ(std::string(got, 6), "NOOP\r\n");
  ::close(accepted);
  ::close(listener);
}

TEST(TcpConnection, ReceiveEndsWithTimedOutWhenThePeerIsSilent) {
  ScriptedPeer peer({Hang()});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  char buffer[16];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, 150).status, ReceiveStatus::TimedOut);
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST(TcpConnection, DataThenClosedWhenThePeerHangsUp) {
  ScriptedPeer peer({SendInPieces("+OK bye\r\n", 3), Drop()});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK bye\r\n");
  char buffer[16];
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, kTimeoutMs).status, ReceiveStatus::Closed);
}

TEST(TcpConnection, SendDeliversALargeBufferWhole) {
  // Far more than a socket buffer, so Send must wait for room and carry on.
  std::string big(4 << 20, 'x');
  big += "\r\n";
  ScriptedPeer peer({Expect(big), Send("+OK\r\n")});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_TRUE(connection->Send(big));
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK\r\n");
  connection->Close();
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Failures(), std::vector<std::string>{});
}

TEST(TcpConnection, SendToAPeerThatHungUpFailsWithoutKillingTheProgram) {
  ScriptedPeer peer({Drop()});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  ASSERT_TRUE(peer.WaitDone());
  // The first send after the hang-up may still be taken; a later one meets the reset,
  // which without MSG_NOSIGNAL would raise SIGPIPE and end this test program.
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i) {
    failed = !connection->Send("NOOP\r\n");
    usleep(10000);
  }
  EXPECT_TRUE(failed);
}

TEST(TcpConnection, CloseTwiceIsHarmlessAndLaterUseFails) {
  ScriptedPeer peer({Hang()});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  connection->Close();
  connection->Close();
  char buffer[4];
  EXPECT_FALSE(connection->Send("x"));
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, 10).status, ReceiveStatus::Error);
  std::string why;
  EXPECT_FALSE(connection->StartTls("localhost", &why));
}

// The session tests lean on the peer's report of a wrong command; it must come at once
// and show both sides, not wait out the time-out.
TEST(ScriptedPeer, WrongCommandIsReportedAtOnce) {
  ScriptedPeer peer({Expect("USER bob\r\n"), Send("+OK\r\n")});
  std::string error;
  auto connection = Connect("127.0.0.1", peer.Port(), TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(connection->Send("USER eve\r\n"));
  ASSERT_TRUE(peer.WaitDone(1000));
  EXPECT_LT(MillisecondsSince(start), 1000);
  EXPECT_EQ(peer.Failures(),
            std::vector<std::string>{"expected \"USER bob\\r\\n\", got \"USER eve\\r\\n\""});
  char buffer[8];
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, kTimeoutMs).status, ReceiveStatus::Closed);
}

}  // namespace
