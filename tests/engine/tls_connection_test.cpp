// TLS on the connection: certificate checks with the reason the user is shown, implicit
// TLS and STARTTLS, and receives that keep their time-out under TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mailfilter/engine/connection.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/test_ca.h"

namespace {

using engine::Connection;
using engine::ConnectTcp;
using engine::ReceiveStatus;
using engine::TlsMode;
using namespace testsupport;

constexpr int kTimeoutMs = 3000;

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

PeerOptions ImplicitTls(const std::string& cert, const std::string& key) {
  return {cert, key, true, 3000};
}

class TlsConnection : public testing::Test {
 protected:
  // The engine reads its trusted certificates once per process, so trust the test CA
  // before any test here connects.
  static void SetUpTestSuite() { TrustTestCa(); }
  const TestCerts& certs = SharedTestCerts();
};

TEST_F(TlsConnection, GoodCertificateIsAcceptedByNameAndByAddress) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    ScriptedPeer peer({Send("+OK ready\r\n"), Expect("USER bob\r\n"), Send("+OK\r\n")},
                      ImplicitTls(certs.goodCert, certs.goodKey));
    std::string error;
    auto connection = ConnectTcp(host, peer.Port(), kTimeoutMs, TlsMode::Implicit, &error);
    ASSERT_NE(connection, nullptr) << error;
    EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK ready\r\n");
    EXPECT_TRUE(connection->Send("USER bob\r\n"));
    EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK\r\n");
    connection->Close();
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Failures(), std::vector<std::string>{});
  }
}

struct Refusal {
  std::string TestCerts::*cert;
  std::string TestCerts::*key;
  std::string why;
};

const Refusal kRefusals[] = {
    {&TestCerts::wrongNameCert, &TestCerts::wrongNameKey,
     "certificate is not valid for localhost (name mismatch)"},
    {&TestCerts::expiredCert, &TestCerts::expiredKey, "certificate has expired"},
    {&TestCerts::selfSignedCert, &TestCerts::selfSignedKey,
     "certificate is not trusted (self-signed or unknown issuer)"},
};

TEST_F(TlsConnection, RefusedCertificateEndsTheHandshakeBeforeAnythingIsSent) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.why);
    ScriptedPeer peer({Send("+OK ready\r\n"), Expect("USER bob\r\n")},
                      ImplicitTls(certs.*refusal.cert, certs.*refusal.key));
    std::string error;
    EXPECT_EQ(ConnectTcp("localhost", peer.Port(), kTimeoutMs, TlsMode::Implicit, &error), nullptr);
    EXPECT_EQ(error, refusal.why);
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.FailedHandshakes(), 1);
    EXPECT_EQ(peer.Received(), "");
  }
}

TEST_F(TlsConnection, StartTlsTurnsAPlainConversationIntoTls) {
  ScriptedPeer peer({Send("+OK ready\r\n"), Expect("STLS\r\n"), Send("+OK Begin TLS\r\n"),
                     StartTls(), Expect("USER bob\r\n"), Send("+OK\r\n")},
                    {certs.goodCert, certs.goodKey});
  std::string error;
  auto connection = ConnectTcp("localhost", peer.Port(), kTimeoutMs, TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK ready\r\n");
  EXPECT_TRUE(connection->Send("STLS\r\n"));
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK Begin TLS\r\n");
  std::string why;
  ASSERT_TRUE(connection->StartTls("localhost", &why)) << why;
  EXPECT_FALSE(connection->StartTls("localhost", &why));
  EXPECT_EQ(why, "TLS is already on");
  // The refused second call leaves the secured conversation working.
  EXPECT_TRUE(connection->Send("USER bob\r\n"));
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK\r\n");
  connection->Close();
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Failures(), std::vector<std::string>{});
  EXPECT_EQ(peer.Received(), "STLS\r\nUSER bob\r\n");
}

TEST_F(TlsConnection, StartTlsRefusalClosesTheConnection) {
  ScriptedPeer peer(
      {Expect("STLS\r\n"), Send("+OK Begin TLS\r\n"), StartTls(), Expect("USER bob\r\n")},
      {certs.expiredCert, certs.expiredKey});
  std::string error;
  auto connection = ConnectTcp("localhost", peer.Port(), kTimeoutMs, TlsMode::None, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_TRUE(connection->Send("STLS\r\n"));
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "+OK Begin TLS\r\n");
  std::string why;
  EXPECT_FALSE(connection->StartTls("localhost", &why));
  EXPECT_EQ(why, "certificate has expired");
  EXPECT_FALSE(connection->Send("USER bob\r\n")) << "credentials must not follow a refusal";
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Received(), "STLS\r\n");
  EXPECT_EQ(peer.FailedHandshakes(), 1);
}

TEST_F(TlsConnection, SmallReceivesTakeBufferedRecordWithoutWaiting) {
  // Both lines come in one TLS record; after the first small receive the rest sits
  // decrypted inside OpenSSL, where poll() on the socket cannot see it.
  const std::string lines = "+OK one\r\n+OK two\r\n";
  ScriptedPeer peer({Send(lines), Hang()}, ImplicitTls(certs.goodCert, certs.goodKey));
  std::string error;
  auto connection = ConnectTcp("localhost", peer.Port(), kTimeoutMs, TlsMode::Implicit, &error);
  ASSERT_NE(connection, nullptr) << error;
  std::string text;
  char buffer[4];
  engine::ReceiveResult first = connection->Receive(buffer, sizeof buffer, kTimeoutMs);
  ASSERT_EQ(first.status, ReceiveStatus::Data);
  text.append(buffer, first.length);
  while (text.size() < lines.size()) {
    engine::ReceiveResult r = connection->Receive(buffer, sizeof buffer, 0);
    ASSERT_EQ(r.status, ReceiveStatus::Data) << "after " << text.size() << " bytes";
    text.append(buffer, r.length);
  }
  EXPECT_EQ(text, lines);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, 150).status, ReceiveStatus::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(TlsConnection, HangUpWithoutCloseNotifyIsAnOrdinaryClose) {
  ScriptedPeer peer({Send("* BYE\r\n"), Drop()}, ImplicitTls(certs.goodCert, certs.goodKey));
  std::string error;
  auto connection = ConnectTcp("localhost", peer.Port(), kTimeoutMs, TlsMode::Implicit, &error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_EQ(ReadUntil(*connection, "\r\n"), "* BYE\r\n");
  char buffer[16];
  EXPECT_EQ(connection->Receive(buffer, sizeof buffer, kTimeoutMs).status, ReceiveStatus::Closed);
}

}  // namespace
