// The STORE commands of the deletion pass go out ahead of their replies. What crosses the
// wire must be what one command after another sent, byte for byte; each reply must still
// count for its own message, and the status must name the messages kept in the order the
// one-at-a-time pass named them. The commands waiting for replies stay few, so neither
// side can fill the other's buffers.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/delete_gate_oracle.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

// An IMAP server that answers every command line as soon as it has arrived, however many
// come in one send, and hands its replies out in pieces of at most piece bytes.
class AnsweringImap : public Connection {
 public:
  AnsweringImap(int messages, std::set<int> refusedStores, size_t piece)
      : messages_(messages), refused_(std::move(refusedStores)), piece_(piece) {
    outbox_ = "* OK ready\r\n";
  }

  bool Send(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    sent_.append(bytes);
    line_.append(bytes);
    for (size_t end; (end = line_.find("\r\n")) != std::string::npos; line_.erase(0, end + 2))
      Answer(line_.substr(0, end));
    maxWaiting_ = std::max(maxWaiting_, storeEnds_.size());
    return true;
  }

  ReceiveResult Receive(char* buffer, size_t capacity, int) override {
    std::lock_guard lock(mutex_);
    if (outbox_.empty()) return {ReceiveStatus::TimedOut, 0};
    size_t n = std::min({capacity, outbox_.size(), piece_ ? piece_ : outbox_.size()});
    outbox_.copy(buffer, n);
    outbox_.erase(0, n);
    delivered_ += n;
    while (!storeEnds_.empty() && storeEnds_.front() <= delivered_) storeEnds_.pop_front();
    return {ReceiveStatus::Data, n};
  }

  bool StartTls(const std::string&, std::string*) override { return false; }
  void Close() override {}

  std::string Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // The most STOREs ever sent whose replies the client had not yet received.
  size_t MaxWaiting() const {
    std::lock_guard lock(mutex_);
    return maxWaiting_;
  }

 private:
  void Reply(const std::string& text) {
    outbox_ += text;
    queued_ += text.size();
  }

  void Answer(const std::string& line) {
    const std::string tag = line.substr(0, line.find(' '));
    // "Fk UID FETCH n ..." and "Sk UID STORE n ...": the UID (here the number) is the
    // third word.
    const size_t third = line.find(' ', line.find(' ', tag.size() + 1) + 1);
    const int n = third == std::string::npos ? 0 : std::atoi(line.c_str() + third + 1);
    if (tag == "a001") return Reply("a001 OK\r\n");
    // a003 after the bare greeting, a006 after the login.
    if (tag == "a003" || tag == "a006")
      return Reply("* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n");
    if (tag == "A142") return Reply("* " + std::to_string(messages_) + " EXISTS\r\nA142 OK\r\n");
    if (tag == "A143") {
      std::string uids;
      for (int k = 1; k <= messages_; ++k) uids += " " + std::to_string(k);
      return Reply("* SEARCH" + uids + "\r\nA143 OK\r\n");
    }
    if (tag[0] == 'F') {
      const std::string body = "Subject: " + std::to_string(n) + "\r\n\r\nx\r\n";
      return Reply("* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) +
                   " FLAGS () BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n" +
                   tag + " OK\r\n");
    }
    if (tag[0] == 'S') {
      Reply(refused_.count(n) ? tag + " NO [CANNOT] read-only\r\n"
                              : "* " + std::to_string(n) + " FETCH (FLAGS (\\Deleted))\r\n" + tag +
                                    " OK Store completed.\r\n");
      storeEnds_.push_back(queued_);
      return;
    }
    if (tag == "A341") return Reply("A341 OK\r\n");
    Reply(tag + " BAD unexpected\r\n");
  }

  const int messages_;
  const std::set<int> refused_;
  const size_t piece_;
  mutable std::mutex mutex_;
  std::string outbox_, sent_, line_;
  size_t queued_ = 0, delivered_ = 0;  // reply bytes made and handed out so far
  std::deque<size_t> storeEnds_;       // where each unreceived STORE reply ends
  size_t maxWaiting_ = 0;
};

TEST(ImapStorePipelineIdentityTest, SameBytesSameNotesInMessageOrder) {
  constexpr int kMessages = 300;
  // Spam: every number not divisible by 3 (200 STOREs, several windows). The server
  // refuses two STOREs; the gate keeps two other messages.
  const std::set<int> refusedByServer = {5, 200}, keptByGate = {7, 199};
  std::vector<uint8_t> verdicts;
  std::string stores;
  int storeTags = 0;
  std::vector<std::string> notes;
  for (int n = 1; n <= kMessages; ++n) {
    const bool spam = n % 3 != 0;
    verdicts.push_back(spam ? kDelete : kKeep);
    if (!spam) continue;
    if (keptByGate.count(n)) {
      notes.push_back("Message " + std::to_string(n) + " skipped: kept: no room");
      continue;
    }
    stores += "S" + std::to_string(++storeTags) + " UID STORE " + std::to_string(n) +
              " +FLAGS (\\Deleted)\r\n";
    if (refusedByServer.count(n))
      notes.push_back("Message " + std::to_string(n) + " skipped: the server refused to delete it");
  }
  std::string expectedStatus = "Operations ended closing connection & logging out";
  for (const std::string& note : notes) expectedStatus += "\n" + note;

  for (size_t piece : {size_t{0}, size_t{13}}) {
    SCOPED_TRACE(piece);
    auto* server = new AnsweringImap(kMessages, refusedByServer, piece);
    std::unique_ptr<Connection> owned(server);
    testsupport::ScriptedPerson person;
    testsupport::ScriptedBatch batch(verdicts);
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter('I');
    config.userName = "bob";
    config.password = "secret";
    config.timeoutMs = 200;
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.connect = [&owned](const std::string&, int, int, TlsMode, std::string*) {
      return std::move(owned);
    };
    services.beforeDeleteAll =
        testsupport::AskEach([&](size_t i, const FetchedMessage&, std::string* why) {
          if (!keptByGate.count(static_cast<int>(i) + 1)) return true;
          *why = "no room";
          return false;
        });
    std::unique_ptr<MailboxSession> session = MakeSession(config, services);
    ASSERT_TRUE(session->Connect());
    session->StartStep();
    session->WaitUntilFinished();

    const std::string sent = server->Sent();
    const size_t first = sent.find("S1 ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(sent.substr(first), stores + "A341 CLOSE\r\n");
    EXPECT_EQ(session->Status(), expectedStatus);
    EXPECT_LE(server->MaxWaiting(), 64u);
    EXPECT_GT(server->MaxWaiting(), 1u);  // they did go out ahead of their replies
  }
}

}  // namespace
}  // namespace engine
