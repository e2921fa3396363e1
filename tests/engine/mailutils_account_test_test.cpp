// The account test against GNU mailutils: both kinds, plain, STARTTLS and implicit TLS,
// a good and a wrong password, and a user name without the virtual domain.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mailfilter/engine/account_test.h"
#include "mailfilter/engine/protocol.h"
#include "tests/engine/mailutils_suite.h"
#include "tests/support/mailutils_server.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::MailutilsServer;

class AccountTestMailutils : public MailutilsSuite {
 protected:
  static void SetUpTestSuite() { StartServer({{"alice", "secret"}}); }
};

struct Case {
  char kind;
  int security;
  const char* user;
  const char* password;
  LoginResult result;
};

std::string Describe(const Case& c) {
  return std::string(1, c.kind) + " security " + std::to_string(c.security) + " " + c.user + "/" +
         c.password;
}

TEST_F(AccountTestMailutils, EachKindAndSecurityWithGoodAndBadCredentials) {
  const std::string alice = MailutilsServer::LoginName("alice");
  const Case cases[] = {
      {'P', store::kPlain, alice.c_str(), "secret", LoginResult::Ok},
      {'P', store::kPlain, alice.c_str(), "wrong", LoginResult::Refused},
      // Virtual-domain users exist only with their domain.
      {'P', store::kPlain, "alice", "secret", LoginResult::Refused},
      {'P', store::kStartTls, alice.c_str(), "secret", LoginResult::Ok},
      {'P', store::kStartTls, alice.c_str(), "wrong", LoginResult::Refused},
      {'P', store::kTls, alice.c_str(), "secret", LoginResult::Ok},
      {'P', store::kTls, alice.c_str(), "wrong", LoginResult::Refused},
      {'I', store::kPlain, alice.c_str(), "secret", LoginResult::Ok},
      {'I', store::kPlain, alice.c_str(), "wrong", LoginResult::Refused},
      {'I', store::kPlain, "alice", "secret", LoginResult::Refused},
      {'I', store::kStartTls, alice.c_str(), "secret", LoginResult::Ok},
      {'I', store::kStartTls, alice.c_str(), "wrong", LoginResult::Refused},
      {'I', store::kTls, alice.c_str(), "secret", LoginResult::Ok},
      {'I', store::kTls, alice.c_str(), "wrong", LoginResult::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    store::FilterSettings settings;
    settings.connectionSecurity = c.security;
    const bool implicitTls = c.security == store::kTls;
    settings.pop3Port = implicitTls ? server_->Pop3sPort() : server_->Pop3Port();
    settings.imapPort = implicitTls ? server_->ImapsPort() : server_->ImapPort();
    testsupport::ScriptedPerson person;
    std::string status;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunAccountTest(engine::ProtocolForLetter(c.kind), "localhost", c.user, c.password,
                             settings, person, {}, &status),
              c.result)
        << status;
    // The server answers a refusal at once; waiting for anything more would hang here
    // until the time-out of a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const bool refused = c.result == LoginResult::Refused;
    EXPECT_EQ(status == "Faild due to incorrect user name or password", refused) << status;
    EXPECT_EQ(person.Boxes().size(), refused ? 1u : 0u);
    EXPECT_TRUE(person.Prompts().empty());
  }
}

}  // namespace
}  // namespace engine
