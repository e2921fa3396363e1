// The STORE commands of the deletion pass name sets of UIDs and go out ahead of their
// replies. Each message must count as flagged only when a STORE naming it was completed
// OK; a set the server refused must keep no more messages than the refusal was about;
// the expunge must name exactly what was flagged; the status must name the messages kept
// in message order. The commands waiting for replies stay few, so neither side can fill
// the other's buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/delete_gate_oracle.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

// "3:5,9" as its UIDs, in the order named; empty when the text is no UID set.
std::vector<int> ParseSet(const std::string& set) {
  std::vector<int> uids;
  for (size_t at = 0; at < set.size();) {
    size_t end = set.find(',', at);
    if (end == std::string::npos) end = set.size();
    const std::string run = set.substr(at, end - at);
    const size_t colon = run.find(':');
    const int first = std::atoi(run.c_str());
    const int last = colon == std::string::npos ? first : std::atoi(run.c_str() + colon + 1);
    if (first <= 0 || last < first) return {};
    for (int uid = first; uid <= last; ++uid) uids.push_back(uid);
    at = end + 1;
  }
  return uids;
}

// One STORE the server was sent, and how it answered.
struct Store {
  std::vector<int> uids;
  bool ok;
};

// An IMAP server that answers every command line as soon as it has arrived, however many
// come in one send, and hands its replies out in pieces of at most piece bytes. A STORE
// whose set names a refused UID is refused as a whole; one it takes is answered with a
// FETCH of the new flags for each message, and an unsolicited FETCH of another.
class AnsweringImap : public Connection {
 public:
  AnsweringImap(int messages, std::set<int> refusedStores, size_t piece, bool uidPlus)
      : messages_(messages), refused_(std::move(refusedStores)), piece_(piece), uidPlus_(uidPlus) {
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
  std::vector<Store> Stores() const {
    std::lock_guard lock(mutex_);
    return stores_;
  }
  std::vector<int> Expunged() const {
    std::lock_guard lock(mutex_);
    return expunged_;
  }
  // The most STOREs ever sent whose replies the client had not yet received.
  size_t MaxWaiting() const {
    std::lock_guard lock(mutex_);
    return maxWaiting_;
  }
  size_t LongestLine() const {
    std::lock_guard lock(mutex_);
    return longestLine_;
  }

 private:
  void Reply(const std::string& text) {
    outbox_ += text;
    queued_ += text.size();
  }

  // The word after "UID FETCH", "UID STORE" or "UID EXPUNGE", as UIDs.
  static std::vector<int> SetOf(const std::string& line, const std::string& command) {
    const size_t at = line.find(command);
    if (at == std::string::npos) return {};
    const size_t from = at + command.size();
    return ParseSet(line.substr(from, line.find(' ', from) - from));
  }

  void Answer(const std::string& line) {
    longestLine_ = std::max(longestLine_, line.size() + 2);
    const std::string tag = line.substr(0, line.find(' '));
    if (tag == "a001") return Reply("a001 OK\r\n");
    // a003 after the bare greeting, a006 after the login.
    if (tag == "a003" || tag == "a006")
      return Reply("* CAPABILITY IMAP4rev1" + std::string(uidPlus_ ? " UIDPLUS" : "") + "\r\n" +
                   tag + " OK\r\n");
    if (tag == "A142") return Reply("* " + std::to_string(messages_) + " EXISTS\r\nA142 OK\r\n");
    if (tag == "A143") {
      std::string uids;
      for (int k = 1; k <= messages_; ++k) uids += " " + std::to_string(k);
      return Reply("* SEARCH" + uids + "\r\nA143 OK\r\n");
    }
    if (tag[0] == 'F') {
      for (int n : SetOf(line, " UID FETCH ")) {
        const std::string body = "Subject: " + std::to_string(n) + "\r\n\r\nx\r\n";
        Reply("* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) + " FLAGS () BODY[] {" +
              std::to_string(body.size()) + "}\r\n" + body + ")\r\n");
      }
      return Reply(tag + " OK\r\n");
    }
    if (tag[0] == 'S') {
      const std::vector<int> uids = SetOf(line, " UID STORE ");
      bool ok = !uids.empty();
      for (int n : uids) ok = ok && !refused_.count(n);
      stores_.push_back({uids, ok});
      if (!ok) {
        Reply(tag + " NO [CANNOT] read-only\r\n");
      } else {
        for (int n : uids)
          Reply("* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) +
                " FLAGS (\\Deleted))\r\n");
        Reply("* 1 FETCH (FLAGS (\\Seen))\r\n" + tag + " OK Store completed.\r\n");
      }
      storeEnds_.push_back(queued_);
      return;
    }
    if (tag == "a007") {
      const std::vector<int> uids = SetOf(line, " UID EXPUNGE ");
      expunged_.insert(expunged_.end(), uids.begin(), uids.end());
      return Reply("a007 OK\r\n");
    }
    if (tag == "A341" || tag == "a004") return Reply(tag + " OK\r\n");
    Reply(tag + " BAD unexpected\r\n");
  }

  const int messages_;
  const std::set<int> refused_;
  const size_t piece_;
  const bool uidPlus_;
  mutable std::mutex mutex_;
  std::string outbox_, sent_, line_;
  size_t queued_ = 0, delivered_ = 0;  // reply bytes made and handed out so far
  std::deque<size_t> storeEnds_;       // where each unreceived STORE reply ends
  size_t maxWaiting_ = 0;
  size_t longestLine_ = 0;
  std::vector<Store> stores_;
  std::vector<int> expunged_;
};

TEST(ImapStorePipelineIdentityTest, SetsFlagWhatTheServerTookAndExpungeOnlyThat) {
  constexpr int kMessages = 1500;
  // Spam: every number not divisible by 3 (1,000 messages, several sets). The server
  // refuses the STORE of two messages, in different sets; the gate keeps two others.
  const std::set<int> refusedByServer = {5, 1000}, keptByGate = {7, 199};
  std::vector<uint8_t> verdicts;
  std::set<int> toFlag;
  std::vector<std::string> notes;
  for (int n = 1; n <= kMessages; ++n) {
    const bool spam = n % 3 != 0;
    verdicts.push_back(spam ? kDelete : kKeep);
    if (!spam) continue;
    if (keptByGate.count(n)) {
      notes.push_back("Message " + std::to_string(n) + " skipped: kept: no room");
      continue;
    }
    if (refusedByServer.count(n))
      notes.push_back("Message " + std::to_string(n) + " skipped: the server refused to delete it");
    else
      toFlag.insert(n);
  }
  std::string expectedStatus = "Operations ended closing connection & logging out";
  for (const std::string& note : notes) expectedStatus += "\n" + note;

  for (bool uidPlus : {false, true}) {
    for (size_t piece : {size_t{0}, size_t{13}}) {
      SCOPED_TRACE(testing::Message() << "piece " << piece << " uidplus " << uidPlus);
      auto* server = new AnsweringImap(kMessages, refusedByServer, piece, uidPlus);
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
      services.connect = testsupport::HandOver(std::unique_ptr<Connection>(server));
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

      // Flagged: what a completed STORE named, each message once; nothing else was named
      // but the spam the gate let go; a refused message was last asked for on its own.
      std::set<int> flagged;
      std::map<int, const Store*> lastAsked;
      const std::vector<Store> stores = server->Stores();
      for (const Store& store : stores) {
        for (int uid : store.uids) {
          EXPECT_TRUE(verdicts[uid - 1] == kDelete && !keptByGate.count(uid)) << uid;
          if (store.ok) {
            EXPECT_TRUE(flagged.insert(uid).second) << uid;
          }
          lastAsked[uid] = &store;
        }
      }
      EXPECT_EQ(flagged, toFlag);
      for (int uid : refusedByServer) {
        ASSERT_TRUE(lastAsked.count(uid)) << uid;
        EXPECT_EQ(lastAsked[uid]->uids, std::vector<int>{uid});
        EXPECT_FALSE(lastAsked[uid]->ok);
      }
      // Sets, not one command a message (a refusal among them included), each on a line
      // any server takes.
      EXPECT_LT(stores.size(), toFlag.size() / 10);
      EXPECT_LE(server->LongestLine(), 8192u);

      const std::string sent = server->Sent();
      if (uidPlus) {
        const std::vector<int> expunged = server->Expunged();
        EXPECT_EQ(std::set<int>(expunged.begin(), expunged.end()), toFlag);
        EXPECT_EQ(expunged.size(), toFlag.size());
        EXPECT_EQ(sent.find("A341 CLOSE"), std::string::npos);
      } else {
        EXPECT_TRUE(sent.ends_with("A341 CLOSE\r\n"));
        EXPECT_TRUE(server->Expunged().empty());
      }
      EXPECT_EQ(session->Status(), expectedStatus);
      EXPECT_LE(server->MaxWaiting(), 4u);
      EXPECT_GT(server->MaxWaiting(), 1u);  // they did go out ahead of their replies
    }
  }
}

// A gate that answers a group of copies at a time, as the quarantine's does: a group's
// messages are flagged once it is answered, while the next group's copies are still to
// come, and no STORE names a message whose copy is not yet answered for. A copy the gate
// refuses keeps only its own message; the expunge names what was flagged.
TEST(ImapStorePipelineIdentityTest, FlagsEachGroupOnceItsCopiesAreSafe) {
  constexpr int kMessages = 900;  // 600 spam: every number not divisible by 3
  constexpr size_t kGroup = 100;
  const std::set<int> keptByGate = {7, 301};
  std::vector<uint8_t> verdicts;
  std::set<int> toFlag;
  std::string expectedStatus = "Operations ended closing connection & logging out";
  for (int n = 1; n <= kMessages; ++n) {
    const bool spam = n % 3 != 0;
    verdicts.push_back(spam ? kDelete : kKeep);
    if (spam && keptByGate.count(n))
      expectedStatus += "\nMessage " + std::to_string(n) + " skipped: kept: no room";
    else if (spam)
      toFlag.insert(n);
  }
  auto* server = new AnsweringImap(kMessages, {}, 0, /*uidPlus=*/true);
  auto named = [server] {
    std::set<int> uids;
    for (const Store& store : server->Stores()) uids.insert(store.uids.begin(), store.uids.end());
    return uids;
  };
  int groups = 0, overlapped = 0;
  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch(verdicts);
  SessionConfig config;
  config.protocol = &engine::ProtocolForLetter('I');
  config.userName = "bob";
  config.password = "secret";
  config.timeoutMs = 2000;
  SessionServices services;
  services.person = &person;
  services.batch = &batch;
  services.connect = testsupport::HandOver(std::unique_ptr<Connection>(server));
  services.deleteGroups = [&](const std::vector<DeleteCandidate>& candidates,
                              const DeleteAnswersReport& report) {
    auto uidOf = [&](size_t k) { return std::stoi(candidates[k].message->handle.uid); };
    for (size_t first = 0; first < candidates.size(); first += kGroup) {
      const size_t end = std::min(candidates.size(), first + kGroup);
      ++groups;
      const std::set<int> before = named();
      for (size_t k = first; k < candidates.size(); ++k)
        EXPECT_EQ(before.count(uidOf(k)), 0u) << "flagged before its copy was safe: " << uidOf(k);
      std::vector<DeleteAnswer> answers;
      for (size_t k = first; k < end; ++k)
        answers.push_back(keptByGate.count(uidOf(k)) ? DeleteAnswer{false, "no room"}
                                                     : DeleteAnswer{true, ""});
      report(first, std::move(answers));
      if (end == candidates.size()) break;
      // The group's STOREs go out before the next group's copies are safe.
      const int last = uidOf(end - 1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!named().count(last) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      overlapped += named().count(last) ? 1 : 0;
    }
  };
  std::unique_ptr<MailboxSession> session = MakeSession(config, services);
  ASSERT_TRUE(session->Connect());
  session->StartStep();
  session->WaitUntilFinished();

  EXPECT_EQ(groups, 6);
  EXPECT_EQ(overlapped, 5);
  std::set<int> flagged;
  for (const Store& store : server->Stores()) {
    EXPECT_TRUE(store.ok);
    for (int uid : store.uids) EXPECT_TRUE(flagged.insert(uid).second) << uid;
  }
  EXPECT_EQ(flagged, toFlag);
  const std::vector<int> expunged = server->Expunged();
  EXPECT_EQ(std::set<int>(expunged.begin(), expunged.end()), toFlag);
  EXPECT_EQ(expunged.size(), toFlag.size());
  EXPECT_EQ(session->Status(), expectedStatus);
  EXPECT_LE(server->MaxWaiting(), 4u);
}

}  // namespace
}  // namespace engine
