// The IMAP login over a real STARTTLS handshake on loopback, as RFC 3501 section 6.2.1
// shows it: a greeting without capabilities, CAPABILITY (STARTTLS and LOGINDISABLED),
// STARTTLS, CAPABILITY again inside TLS (LOGINDISABLED gone), then LOGIN.
#include <gtest/gtest.h>

#include <string>

#include "mailfilter/engine/session_factory.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/session_rig.h"
#include "tests/support/test_ca.h"

namespace engine {
namespace {

using namespace testsupport;

class ImapStartTlsLogin : public testing::Test {
 protected:
  // The engine reads its trusted certificates once per process.
  static void SetUpTestSuite() { TrustTestCa(); }

  LoginResult LogInTo(ScriptedPeer& peer, std::string* status) {
    SessionConfig config;
    config.protocol = &ProtocolForLetter('I');
    config.host = "localhost";
    config.port = peer.Port();
    config.security = ConnectionSecurity::StartTls;
    config.userName = "bob";
    config.password = "secret";
    config.timeoutMs = 3000;
    SessionServices services;
    services.batch = &batch;
    services.person = &person;
    auto session = MakeSession(config, services);
    if (!session->Connect()) return LoginResult::NoConnection;
    const LoginResult result = session->Login();
    *status = session->Status();
    return result;
  }

  const TestCerts& certs = SharedTestCerts();
  ScriptedBatch batch;
  ScriptedPerson person;
};

TEST_F(ImapStartTlsLogin, CapabilitiesAreAskedAgainInsideTls) {
  const char* const kBefore = "* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\n";
  struct Case {
    const char* name;
    const char* inside;  // the capabilities inside TLS
    LoginResult result;
  };
  const Case cases[] = {
      {"LOGIN once LOGINDISABLED is gone", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n",
       LoginResult::Ok},
      {"no LOGIN while it stays", "* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=XOAUTH2\r\n",
       LoginResult::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PeerStep> script = {Send("* OK ready\r\n"),
                                    Expect("a003 CAPABILITY\r\n"),
                                    Send(std::string(kBefore) + "a003 OK\r\n"),
                                    Expect("a000 STARTTLS\r\n"),
                                    Send("a000 OK Begin TLS negotiation now\r\n"),
                                    StartTls(),
                                    Expect("a010 CAPABILITY\r\n"),
                                    Send(std::string(c.inside) + "a010 OK\r\n")};
    if (c.result == LoginResult::Ok) {
      script.push_back(Expect("a001 LOGIN \"bob\" \"secret\"\r\n"));
      script.push_back(Send("a001 OK\r\n"));
    }
    ScriptedPeer peer(script, {certs.goodCert, certs.goodKey});
    std::string status;
    EXPECT_EQ(LogInTo(peer, &status), c.result) << status;
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Failures(), std::vector<std::string>{});
    if (c.result != LoginResult::Ok) {
      EXPECT_EQ(peer.Received().find("LOGIN"), std::string::npos);
      EXPECT_EQ(peer.Received().find("secret"), std::string::npos);
      EXPECT_EQ(status, "The server takes no password login on this connection (LOGINDISABLED)");
    }
  }
}

}  // namespace
}  // namespace engine
