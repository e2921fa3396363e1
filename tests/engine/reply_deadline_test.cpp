// A whole reply has a deadline of its own, derived from the time-out and the largest reply
// the session would keep: a server that drips one byte just inside every time-out, or
// sends without end, ends the session instead of holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mailfilter/engine/session_factory.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using namespace testsupport;

SessionConfig LoopbackConfig(char kind, int port) {
  SessionConfig config;
  config.protocol = &ProtocolForLetter(kind);
  config.host = "127.0.0.1";
  config.userName = "bob";
  config.password = "secret";
  config.port = port;
  config.timeoutMs = 300;
  config.maxMessageBytes = 16 * 1024;  // a message deadline of 2 x 300 ms + 0.5 s
  return config;
}

TEST(ReplyDeadlineTest, ServerThatDripsInsideTheTimeOutEndsTheSession) {
  struct Case {
    const char* name;
    char kind;
    std::vector<PeerStep> opening;  // up to the reply that drips
    std::string drip;
  };
  const std::string manyBytes(2000, 'x');
  const Case cases[] = {
      {"POP3 status line", 'P', {}, "+OK " + manyBytes},
      {"POP3 message",
       'P',
       {Send("+OK\r\n"), Expect("CAPA\r\n"), Send("-ERR\r\n"), Expect("USER bob\r\n"),
        Send("+OK\r\n"), Expect("PASS secret\r\n"), Send("+OK\r\n"), Expect("CAPA\r\n"),
        Send("+OK\r\nUSER\r\n.\r\n"), Expect("STAT\r\n"), Send("+OK 1 5000\r\n"),
        Expect("RETR 1\r\n"), Send("+OK\r\n")},
       manyBytes + "\r\n"},
      {"IMAP fetch",
       'I',
       {Send("* OK ready\r\n"), Expect("a003 CAPABILITY\r\n"),
        Send("* CAPABILITY IMAP4rev1\r\na003 OK\r\n"), Expect("a001 LOGIN \"bob\" \"secret\"\r\n"),
        Send("a001 OK\r\n"), Expect("a006 CAPABILITY\r\n"), Send("a006 OK\r\n"),
        Expect("A142 SELECT INBOX\r\n"), Send("* 1 EXISTS\r\nA142 OK\r\n"),
        Expect("A143 UID SEARCH ALL\r\n"), Send("* SEARCH 4\r\nA143 OK\r\n"),
        ExpectPrefix("F1 UID FETCH 4")},
       // Unsolicited responses, each short, none of them the message's.
       [] {
         std::string lines;
         for (int i = 0; i < 200; ++i) lines += "* OK still here\r\n";
         return lines;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PeerStep> script = c.opening;
    // One byte every 20 ms: every receive gets something well inside its 300 ms.
    script.push_back(SendInPieces(c.drip, 1, 20));
    ScriptedPeer peer(script);
    ScriptedBatch batch;
    ScriptedPerson person;
    SessionServices services;
    services.batch = &batch;
    services.person = &person;
    auto session = MakeSession(LoopbackConfig(c.kind, peer.Port()), services);
    const auto start = std::chrono::steady_clock::now();
    RunToEnd(*session);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The drip alone would take 40 s; the deadline of a line is 2 x 300 ms + 2 s.
    EXPECT_LT(elapsed, std::chrono::seconds(6));
    EXPECT_TRUE(session->Failed());
    EXPECT_NE(session->Status().find("the reply did not end within its deadline"),
              std::string::npos)
        << session->Status();
    EXPECT_EQ(batch.Calls(), 0);
    EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front() << "\n" << peer.Received();
  }
}

}  // namespace
}  // namespace engine
