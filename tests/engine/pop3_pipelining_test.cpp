// POP3 commands sent ahead of their replies only where the server lists PIPELINING in
// CAPA (RFC 2449 section 6.6), against peers on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/session_factory.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/peer_stream.h"
#include "tests/support/scripted_peer.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

std::string Message(int n) { return "Subject: number " + std::to_string(n) + "\r\n\r\nbody\r\n"; }

// A server that takes one read per command and answers the first line of what it read,
// as some do: commands sent ahead of their replies are lost or answered out of step. It is
// strict about it: a command that arrives before the reply to the one before it is counted
// (it waits a little before each reply to see one). Its CAPA lists no PIPELINING, or it
// refuses CAPA as an RFC 1939 server does (and then has UIDL all the same).
class OneReadPerCommandServer {
 public:
  OneReadPerCommandServer(int messages, bool refusesCapa = false)
      : messages_(messages), refusesCapa_(refusesCapa) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneReadPerCommandServer() {
    listener_.Stop();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  std::set<int> Deleted() const { return deleted_; }
  int LostCommands() const { return lost_; }
  // Commands that came before the reply to the one before them.
  int EarlyCommands() const { return early_; }
  std::vector<std::string> Commands() const { return commands_; }

 private:
  void Serve() {
    int fd = listener_.Accept(SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    testsupport::PeerStream stream(fd, listener_.StopFd());
    if (!stream.Write("+OK ready\r\n")) return;
    std::set<int> marked;
    for (;;) {
      std::string read;
      if (stream.Read(&read, 5000) != testsupport::PeerRead::Data) return;
      const std::string line = read.substr(0, read.find("\r\n"));
      if (read.size() > line.size() + 2) ++lost_;
      std::string early;
      if (stream.Read(&early, 20) == testsupport::PeerRead::Data) ++early_;
      commands_.push_back(line);
      const std::string word = line.substr(0, line.find(' '));
      const int n = line.size() > 5 ? std::atoi(line.c_str() + 5) : 0;
      std::string reply = "+OK\r\n";
      if (word == "CAPA") {
        reply = refusesCapa_ ? "-ERR unknown command\r\n" : "+OK\r\nUSER\r\nTOP\r\n.\r\n";
      } else if (word == "UIDL" && refusesCapa_) {
        reply = "+OK\r\n";
        for (int m = 1; m <= messages_; ++m)
          reply += std::to_string(m) + " id" + std::to_string(m) + "\r\n";
        reply += ".\r\n";
      } else if (word == "STAT") {
        reply = "+OK " + std::to_string(messages_) + " 500\r\n";
      } else if (word == "RETR" && n >= 1 && n <= messages_) {
        reply = "+OK\r\n" + Message(n) + ".\r\n";
      } else if (word == "DELE") {
        marked.insert(n);
      } else if (word == "Quit") {
        deleted_ = marked;
        stream.Write("+OK bye\r\n");
        return;
      } else if (word != "USER" && word != "PASS") {
        reply = "-ERR what\r\n";
      }
      if (!stream.Write(reply)) return;
    }
  }

  int messages_;
  bool refusesCapa_;
  int lost_ = 0;
  int early_ = 0;
  std::vector<std::string> commands_;
  std::set<int> deleted_;
  testsupport::LoopbackListener listener_{"OneReadPerCommandServer", 1};
  std::thread thread_;
};

// A server that lists PIPELINING and reads its commands from the stream, answering them in
// order as they come; one RETR is refused the first time. It notes the most RETRs it found
// waiting in one read: how far ahead of the replies the client went.
class StreamServer {
 public:
  StreamServer(int messages, int refusedOnce) : messages_(messages), refusedOnce_(refusedOnce) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamServer() {
    listener_.Stop();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }
  std::set<int> Deleted() const { return deleted_; }
  size_t MostRetrsAtOnce() const { return mostRetrs_; }

 private:
  void Serve() {
    int fd = listener_.Accept(SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    testsupport::PeerStream stream(fd, listener_.StopFd());
    if (!stream.Write("+OK ready\r\n")) return;
    std::set<int> marked;
    std::string pending;
    for (;;) {
      if (stream.Read(&pending, 5000) != testsupport::PeerRead::Data) return;
      std::string replies;
      size_t retrs = 0;
      for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        const std::string word = line.substr(0, line.find(' '));
        const int n = line.size() > 5 ? std::atoi(line.c_str() + 5) : 0;
        if (word == "CAPA") {
          replies += "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";
        } else if (word == "STAT") {
          replies += "+OK " + std::to_string(messages_) + " 500\r\n";
        } else if (word == "RETR" && n == refusedOnce_ && !refused_) {
          ++retrs;
          refused_ = true;
          replies += "-ERR busy\r\n";
        } else if (word == "RETR" && n >= 1 && n <= messages_) {
          ++retrs;
          replies += "+OK\r\n" + Message(n) + ".\r\n";
        } else if (word == "DELE") {
          marked.insert(n);
          replies += "+OK\r\n";
        } else if (word == "Quit") {
          deleted_ = marked;
          stream.Write(replies + "+OK bye\r\n");
          return;
        } else {
          replies += word == "USER" || word == "PASS" ? "+OK\r\n" : "-ERR what\r\n";
        }
      }
      mostRetrs_ = std::max(mostRetrs_, retrs);
      if (!replies.empty() && !stream.Write(replies)) return;
    }
  }

  int messages_;
  int refusedOnce_;
  bool refused_ = false;
  size_t mostRetrs_ = 0;
  std::set<int> deleted_;
  testsupport::LoopbackListener listener_{"StreamServer", 1};
  std::thread thread_;
};

SessionConfig LoopbackConfig(int port) {
  SessionConfig config;
  config.protocol = &ProtocolForLetter('P');
  config.host = "127.0.0.1";
  config.userName = "bob";
  config.password = "secret";
  config.port = port;
  config.timeoutMs = 3000;
  return config;
}

// A server whose CAPA lists no PIPELINING, and one that refuses CAPA (an RFC 1939 server):
// one command, one reply, the UIDL of the second included.
TEST(Pop3PipeliningTest, ServerWithoutPipeliningGetsOneCommandAtATime) {
  for (bool refusesCapa : {false, true}) {
    SCOPED_TRACE(refusesCapa ? "CAPA refused" : "CAPA without PIPELINING");
    OneReadPerCommandServer server(5, refusesCapa);
    testsupport::ScriptedBatch batch({kKeep, kDelete, kKeep, kKeep, kDelete});
    testsupport::ScriptedPerson person;
    SessionServices services;
    services.batch = &batch;
    services.person = &person;
    auto session = MakeSession(LoopbackConfig(server.Port()), services);
    testsupport::RunToEnd(*session);
    EXPECT_FALSE(session->Failed()) << session->Status();
    EXPECT_EQ(server.LostCommands(), 0);
    EXPECT_EQ(server.EarlyCommands(), 0);
    const std::vector<FetchedMessage> given = batch.Given();
    ASSERT_EQ(given.size(), 5u);
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(given[n - 1].handle.sequence, n);
      EXPECT_EQ(given[n - 1].text, Message(n)) << "message " << n;
      EXPECT_EQ(given[n - 1].handle.uid, refusesCapa ? "id" + std::to_string(n) : "");
    }
    EXPECT_EQ(server.Deleted(), (std::set<int>{2, 5}));
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "UIDL"), refusesCapa ? 1 : 0);
  }
}

// A server that lists PIPELINING is sent the RETRs and the DELEs a group at a time, each
// group in one write: the peer expects them before it answers the first.
TEST(Pop3PipeliningTest, ServerWithPipeliningGetsTheCommandsAhead) {
  using namespace testsupport;
  ScriptedPeer peer({Send("+OK ready\r\n"), Expect("CAPA\r\n"), Send("-ERR\r\n"),
                     Expect("USER bob\r\n"), Send("+OK\r\n"), Expect("PASS secret\r\n"),
                     Send("+OK\r\n"), Expect("CAPA\r\n"),
                     Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n"), Expect("STAT\r\n"),
                     Send("+OK 3 300\r\n"), Expect("RETR 1\r\nRETR 2\r\nRETR 3\r\n"),
                     Send("+OK\r\n" + Message(1) + ".\r\n+OK\r\n" + Message(2) + ".\r\n+OK\r\n" +
                          Message(3) + ".\r\n"),
                     Expect("DELE 1\r\nDELE 3\r\n"), Send("+OK\r\n+OK\r\n"), Expect("Quit\r\n"),
                     Send("+OK bye\r\n")});
  ScriptedBatch batch({kDelete, kKeep, kDelete});
  ScriptedPerson person;
  SessionServices services;
  services.batch = &batch;
  services.person = &person;
  auto session = MakeSession(LoopbackConfig(peer.Port()), services);
  RunToEnd(*session);
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front();
  EXPECT_FALSE(session->Failed()) << session->Status();
  EXPECT_EQ(session->LastTally().deleted, 2u);
}

// Small messages from a PIPELINING server: many RETRs go ahead of their replies, and a RETR
// refused among them is sent again behind them, while each message still gets its own text
// and the deletion pass its own numbers.
TEST(Pop3PipeliningTest, ManyRetrsAheadKeepEachMessageItsOwnText) {
  constexpr int kCount = 60;
  for (int refused : {0, 2, 30}) {
    SCOPED_TRACE("refused once: " + std::to_string(refused));
    StreamServer server(kCount, refused);
    std::vector<uint8_t> verdicts;
    std::set<int> spam;
    for (int n = 1; n <= kCount; ++n) {
      verdicts.push_back(n % 7 == 0 ? kDelete : kKeep);
      if (n % 7 == 0) spam.insert(n);
    }
    testsupport::ScriptedBatch batch(verdicts);
    testsupport::ScriptedPerson person;
    SessionServices services;
    services.batch = &batch;
    services.person = &person;
    auto session = MakeSession(LoopbackConfig(server.Port()), services);
    testsupport::RunToEnd(*session);
    EXPECT_FALSE(session->Failed()) << session->Status();
    const std::vector<FetchedMessage> given = batch.Given();
    ASSERT_EQ(given.size(), static_cast<size_t>(kCount));
    for (int n = 1; n <= kCount; ++n) {
      EXPECT_EQ(given[n - 1].handle.sequence, n);
      EXPECT_EQ(given[n - 1].text, Message(n)) << "message " << n;
    }
    EXPECT_EQ(server.Deleted(), spam);
    EXPECT_GT(server.MostRetrsAtOnce(), 4u);
  }
}

}  // namespace
}  // namespace engine
