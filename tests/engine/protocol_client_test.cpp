// The protocol clients over a bare conversation, with no check session around them: what
// the quarantine restore and the account test compose.
#include "mailfilter/engine/protocol_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mailfilter/engine/imap/imap_append.h"
#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/protocol.h"
#include "tests/support/fake_connection.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

SessionConfig ImapConfig() {
  SessionConfig config;
  config.protocol = ProtocolNamed("IMAP");
  config.accountName = "Work";
  config.host = "imap.example";
  config.userName = "bob";
  config.password = "pw";
  config.timeoutMs = 200;
  return config;
}

const char kLogin[] =
    "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
    "\"bob\" \"pw\"\nS: a001 OK\n";

// The APPEND waits for the go-ahead before the message goes out; LOGOUT follows it. The
// server's UIDPLUS names what it appended, so the INBOX is not opened first.
const char kUidPlus[] = "C: a006 CAPABILITY\nS: * CAPABILITY IMAP4rev1 UIDPLUS\nS: a006 OK\n";

TEST(ProtocolClientTest, RestoreAppendsWithTheImapClientAlone) {
  struct Case {
    const char* name;
    std::string afterLogin;
    bool appended;
    std::string status;
  } const cases[] = {
      {"accepted",
       "C: a005 APPEND INBOX () {10}\nS: + go ahead\nC: Subject: x\nS: a005 OK done\n"
       "C: a004 LOGOUT\nS: a004 OK",
       true, ""},
      {"refused before the bytes", "C: a005 APPEND INBOX () {10}\nS: a005 NO [OVERQUOTA] full",
       false, "the server refused the message: a005 NO [OVERQUOTA] full"},
      {"refused after the bytes",
       "C: a005 APPEND INBOX () {10}\nS: + go ahead\nC: Subject: x\nS: a005 NO bad message", false,
       "the server refused the message: a005 NO bad message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<testsupport::FakeScript>();
    script->Transcript(kLogin + (kUidPlus + c.afterLogin));
    testsupport::ScriptedPerson person;
    AppendOutcome outcome = AppendToInbox(ImapConfig(), "Subject: x", person, script->Factory());
    EXPECT_EQ(outcome.appended, c.appended);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(script->Complete()) << script->Mismatch();
    EXPECT_TRUE(script->Mismatch().empty()) << script->Mismatch();
  }
}

// Every protocol's client logs in through the one flow: a cancelled prompt for a missing
// password ends the login before any credential is sent, whatever the protocol.
TEST(ProtocolClientTest, EveryProtocolsClientAsksForAMissingPassword) {
  for (const Protocol* protocol : Protocols()) {
    SCOPED_TRACE(std::string(protocol->name));
    auto script = std::make_shared<testsupport::FakeScript>();
    script->Transcript(protocol->fileLetter == 'P'
                           ? "S: +OK ready\nC: CAPA\nS: -ERR"
                           : "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\n"
                             "S: a003 OK");
    testsupport::ScriptedPerson person;  // answers Cancel
    SessionConfig config = ImapConfig();
    config.protocol = protocol;
    config.password.clear();
    SessionServices services;
    services.person = &person;
    services.connect = script->Factory();
    Conversation conversation(config, services);
    std::unique_ptr<ProtocolClient> client = protocol->makeClient(conversation);
    ASSERT_TRUE(conversation.Connect());
    EXPECT_EQ(client->LogIn(), LoginResult::NoPassword);
    EXPECT_EQ(conversation.Status(), "Password is not given, can't continue");
    ASSERT_EQ(person.Prompts().size(), 1u);
    EXPECT_EQ(person.Prompts()[0].caption, "Work");
    EXPECT_TRUE(script->Mismatch().empty()) << script->Mismatch();
  }
}

}  // namespace
}  // namespace engine
