#include "mailfilter/engine/account_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mailfilter/engine/protocol.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/test_ca.h"

namespace engine {
namespace {

using testsupport::FakeScript;
using testsupport::ScriptedPerson;

struct TestCase {
  const char* name;
  char kind;
  std::string password;
  std::string transcript;
  LoginResult result;
  std::deque<std::optional<Credentials>> answers = {};
};

// Each kind speaks its own protocol on its own port; every refusal maps to its result.
TEST(AccountTestTest, ResultsForEachOutcome) {
  const TestCase cases[] = {
      {"POP3 logged in", 'P', "pw",
       "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS pw\nS: +OK\nC: Quit\nS: +OK",
       LoginResult::Ok},
      {"POP3 busy", 'P', "pw", "S: -ERR busy", LoginResult::ServerBusy},
      {"POP3 no password, cancelled", 'P', "", "S: +OK\nC: CAPA\nS: -ERR", LoginResult::NoPassword},
      {"POP3 user refused, cancelled", 'P', "pw", "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: -ERR",
       LoginResult::Refused},
      {"POP3 password refused", 'P', "pw",
       "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS pw\nS: -ERR\nC: Quit\nS: +OK",
       LoginResult::Refused},
      {"POP3 silent after the greeting", 'P', "pw", "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nHANG",
       LoginResult::NoConnection},
      {"IMAP logged in", 'I', "pw",
       "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
       "\"pw\"\nS: a001 OK\nC: A142 EXAMINE INBOX\n"
       "S: * 0 EXISTS\nS: A142 OK\nC: a004 LOGOUT\nS: * BYE\nS: a004 OK",
       LoginResult::Ok},
      // A user without a mailbox logs in and still cannot be filtered.
      {"IMAP mailbox refused", 'I', "pw",
       "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
       "\"pw\"\nS: a001 OK\nC: A142 EXAMINE INBOX\n"
       "S: A142 NO Mailbox does not exist\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::MailboxRefused},
      {"IMAP refused", 'I', "pw",
       "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
       "\"pw\"\nS: a001 NO",
       LoginResult::Refused},
      {"IMAP busy", 'I', "pw", "S: * BYE", LoginResult::ServerBusy},
      {"IMAP typed password",
       'I',
       "",
       "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
       "\"typed\"\nS: a001 OK\nC: A142 EXAMINE INBOX\n"
       "S: A142 OK\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::Ok,
       {Credentials{"bob", "typed"}}},
  };
  store::FilterSettings settings;
  settings.pop3Port = 1110;
  settings.imapPort = 1143;
  for (const TestCase& c : cases) {
    auto script = std::make_shared<FakeScript>();
    script->Transcript(c.transcript);
    ScriptedPerson person(c.answers);
    std::string status;
    EXPECT_EQ(RunAccountTest(engine::ProtocolForLetter(c.kind), "mail.example", "bob", c.password,
                             settings, person, script->Factory(), &status),
              c.result)
        << c.name << ": " << status;
    EXPECT_EQ(script->Mismatch(), "") << c.name;
    EXPECT_TRUE(script->Complete()) << c.name;
    EXPECT_EQ(script->LastPort(), c.kind == 'P' ? 1110 : 1143) << c.name;
    if (c.password.empty()) {
      ASSERT_EQ(person.Prompts().size(), 1u) << c.name;
      EXPECT_EQ(person.Prompts()[0].caption, "mail.example");
    }
  }
}

TEST(AccountTestTest, UnreachableServerIsNoConnection) {
  auto script = std::make_shared<FakeScript>();
  script->RefuseConnect("Name or service not known");
  ScriptedPerson person;
  EXPECT_EQ(RunAccountTest(engine::ProtocolForLetter('P'), "nowhere.invalid", "bob", "pw", {},
                           person, script->Factory()),
            LoginResult::NoConnection);
}

TEST(AccountTestTest, MessagesOfTheTable) {
  struct Row {
    LoginResult result;
    int textId, captionId;
    const char* text;
    MessageIcon icon;
  };
  const Row rows[] = {
      {LoginResult::NoConnection, 17030, 17035,
       "Can't connect to the server at this time, try again later", MessageIcon::Error},
      {LoginResult::ServerBusy, 17031, 17035, "Server is busy", MessageIcon::Error},
      {LoginResult::NoPassword, 17032, 17035, "Password is not given", MessageIcon::Error},
      {LoginResult::Refused, 17033, 17035, "Incorrect user name or password", MessageIcon::Error},
      {LoginResult::MailboxRefused, 17038, 17035,
       "The server does not open the mailbox (INBOX) of this user", MessageIcon::Error},
      {LoginResult::Ok, 17034, 17036, "Account settings have been tested successfully",
       MessageIcon::Information},
  };
  for (const Row& row : rows) {
    AccountTestMessage message = AccountTestMessageFor(row.result);
    EXPECT_EQ(message.textId, row.textId);
    EXPECT_EQ(message.captionId, row.captionId);
    EXPECT_STREQ(message.text, row.text);
    EXPECT_STREQ(message.caption, "Falid");
    EXPECT_EQ(message.icon, row.icon);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class AccountTestDovecot : public testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::TrustTestCa(); }
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = testsupport::DovecotServer::Start({{"alice", "secret"}}, &error);
    ASSERT_NE(server, nullptr) << error;
    settings.pop3Port = server->Pop3Port();
    settings.imapPort = server->ImapPort();
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  store::FilterSettings settings;
  testsupport::ScriptedPerson person;
};

TEST_F(AccountTestDovecot, BothKindsGoodAndBadPasswordAndUnreachable) {
  struct Case {
    char kind;
    const char* host;
    const char* password;
    LoginResult result;
  };
  const Case cases[] = {
      {'P', "localhost", "secret", LoginResult::Ok},
      {'P', "localhost", "wrong", LoginResult::Refused},
      {'I', "localhost", "secret", LoginResult::Ok},
      {'I', "localhost", "wrong", LoginResult::Refused},
      {'P', "127.0.0.1", "secret", LoginResult::NoConnection},
      {'I', "127.0.0.1", "secret", LoginResult::NoConnection},
  };
  // Nothing listens on 127.0.0.1 at a port just given back, so no DNS or timeout is involved.
  store::FilterSettings closed = settings;
  closed.pop3Port = closed.imapPort = ClosedPort();
  for (const Case& c : cases) {
    std::string status;
    const store::FilterSettings& use = std::string(c.host) == "localhost" ? settings : closed;
    EXPECT_EQ(RunAccountTest(engine::ProtocolForLetter(c.kind), c.host, "alice", c.password, use,
                             person, {}, &status),
              c.result)
        << c.kind << " " << c.host << " " << c.password << ": " << status;
  }
}

TEST_F(AccountTestDovecot, ImplicitTlsWithTheTestAuthority) {
  settings.connectionSecurity = store::kTls;
  settings.pop3Port = server->Pop3sPort();
  settings.imapPort = server->ImapsPort();
  for (char kind : {'P', 'I'})
    EXPECT_EQ(RunAccountTest(engine::ProtocolForLetter(kind), "localhost", "alice", "secret",
                             settings, person, {}),
              LoginResult::Ok)
        << kind;
}

}  // namespace
}  // namespace engine
