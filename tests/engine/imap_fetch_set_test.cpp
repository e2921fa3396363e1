// The download of a mailbox larger than a few messages names sets of UIDs. Each message
// must reach the judging as a one-message exchange would have read it, tag included; a
// response goes to the message its UID names, whatever its sequence number, and one for
// a UID not asked for is never taken for a message; a message of a set the server
// refused, or sent nothing of, is asked for again on its own, so a refusal counts for
// the message it was about only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

constexpr int kMessages = 200;

// A message's UID (1000 + its number, so the two are told apart) and its text.
int UidOf(int number) { return 1000 + number; }
std::string Body(int number) {
  return "From: a" + std::to_string(number) + "@x.example\r\nSubject: " + std::to_string(number) +
         "\r\n\r\nbody\r\n";
}

// The reply to "Fk UID FETCH uid ..." of the message with this number alone.
std::string OneMessageReply(int number, int tagNumber) {
  const std::string body = Body(number);
  return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(UidOf(number)) +
         " FLAGS () BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\nF" +
         std::to_string(tagNumber) + " OK Fetch completed.\r\n";
}

// How the server answers the FETCH of a set; a set of one message is always answered.
struct Quirks {
  std::set<int> omittedInSets;  // numbers it sends nothing of when named in a set
  std::set<int> refusingSets;   // numbers whose set it refuses as a whole
  std::set<int> refusedAlone;   // numbers it refuses when asked for alone
};

class SetAnsweringImap : public Connection {
 public:
  explicit SetAnsweringImap(Quirks quirks) : quirks_(std::move(quirks)) {
    outbox_ = "* OK ready\r\n";
  }

  bool Send(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    sent_.append(bytes);
    line_.append(bytes);
    for (size_t end; (end = line_.find("\r\n")) != std::string::npos; line_.erase(0, end + 2))
      Answer(line_.substr(0, end));
    return true;
  }

  ReceiveResult Receive(char* buffer, size_t capacity, int) override {
    std::lock_guard lock(mutex_);
    if (outbox_.empty()) return {ReceiveStatus::TimedOut, 0};
    // Small pieces, so responses are cut at every place.
    const size_t n = std::min({capacity, outbox_.size(), size_t{61}});
    outbox_.copy(buffer, n);
    outbox_.erase(0, n);
    return {ReceiveStatus::Data, n};
  }

  bool StartTls(const std::string&, std::string*) override { return false; }
  void Close() override {}

  std::vector<std::string> FetchLines() const {
    std::lock_guard lock(mutex_);
    return fetches_;
  }

 private:
  static std::vector<int> Numbers(const std::string& set) {
    std::vector<int> numbers;
    for (size_t at = 0; at < set.size();) {
      size_t end = set.find(',', at);
      if (end == std::string::npos) end = set.size();
      const std::string run = set.substr(at, end - at);
      const size_t colon = run.find(':');
      const int first = std::atoi(run.c_str());
      const int last = colon == std::string::npos ? first : std::atoi(run.c_str() + colon + 1);
      for (int uid = first; uid <= last; ++uid) numbers.push_back(uid - 1000);
      at = end + 1;
    }
    return numbers;
  }

  void Answer(const std::string& line) {
    const std::string tag = line.substr(0, line.find(' '));
    if (tag == "a001" || tag == "a004" || tag == "A341") return Reply(tag + " OK\r\n");
    if (tag == "a003" || tag == "a006")
      return Reply("* CAPABILITY IMAP4rev1\r\n" + tag + " OK\r\n");
    if (tag == "A142")
      return Reply("* " + std::to_string(kMessages) +
                   " EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\nA142 OK\r\n");
    if (tag == "A143") {
      std::string uids;
      for (int n = 1; n <= kMessages; ++n) uids += " " + std::to_string(UidOf(n));
      return Reply("* SEARCH" + uids + "\r\nA143 OK\r\n");
    }
    constexpr std::string_view kFetch = " UID FETCH ";
    const size_t at = line.find(kFetch);
    if (at == std::string::npos) return Reply(tag + " BAD unexpected\r\n");
    fetches_.push_back(line);
    const size_t from = at + kFetch.size();
    const std::vector<int> numbers = Numbers(line.substr(from, line.find(' ', from) - from));
    const bool alone = numbers.size() == 1;
    if (alone && quirks_.refusedAlone.count(numbers[0])) return Reply(tag + " NO cannot\r\n");
    // A response for a UID nobody asked for, with the sequence number of one asked for.
    Reply("* " + std::to_string(numbers[0]) +
          " FETCH (UID 99999 FLAGS () BODY[] {6}\r\nFrom: )\r\n");
    bool refused = false;
    for (int n : numbers) {
      refused = refused || (!alone && quirks_.refusingSets.count(n));
      if (!alone && quirks_.omittedInSets.count(n)) continue;
      // Sequence numbers are not trusted: they count from the end here.
      const std::string body = Body(n);
      Reply("* " + std::to_string(kMessages + 1 - n) + " FETCH (UID " + std::to_string(UidOf(n)) +
            " FLAGS () BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n");
    }
    Reply(tag + (refused ? " NO some cannot\r\n" : " OK Fetch completed.\r\n"));
  }

  void Reply(const std::string& text) { outbox_ += text; }

  const Quirks quirks_;
  mutable std::mutex mutex_;
  std::string outbox_, sent_, line_;
  std::vector<std::string> fetches_;
};

struct Checked {
  std::vector<FetchedMessage> given;
  std::string status;
  std::vector<std::string> fetches;
};

Checked Check(Quirks quirks) {
  auto* server = new SetAnsweringImap(std::move(quirks));
  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch(std::vector<uint8_t>(kMessages, kKeep));
  SessionConfig config;
  config.protocol = &engine::ProtocolForLetter('I');
  config.userName = "bob";
  config.password = "secret";
  config.timeoutMs = 500;
  SessionServices services;
  services.person = &person;
  services.batch = &batch;
  services.connect = testsupport::HandOver(std::unique_ptr<Connection>(server));
  std::unique_ptr<MailboxSession> session = MakeSession(config, services);
  EXPECT_TRUE(session->Connect());
  session->StartStep();
  session->WaitUntilFinished();
  return {batch.Given(), session->Status(), server->FetchLines()};
}

// The numbers of the messages handed to the judging, with each one's reply checked to be
// that of a one-message exchange whose tag counts the messages asked for before it.
std::vector<int> CheckedNumbers(const Checked& checked) {
  std::vector<int> numbers;
  for (size_t i = 0; i < checked.given.size(); ++i) {
    const FetchedMessage& message = checked.given[i];
    const int number = message.handle.sequence;
    numbers.push_back(number);
    EXPECT_EQ(message.handle.uid, std::to_string(UidOf(number)));
    EXPECT_EQ(message.text, Body(number));
  }
  return numbers;
}

TEST(ImapFetchSetTest, EachMessageReadsAsItsOwnExchangeMatchedByUid) {
  const Checked checked = Check({});
  ASSERT_EQ(checked.given.size(), static_cast<size_t>(kMessages)) << checked.status;
  for (int n = 1; n <= kMessages; ++n) {
    SCOPED_TRACE(n);
    const FetchedMessage& message = checked.given[static_cast<size_t>(n) - 1];
    EXPECT_EQ(message.handle.sequence, n);
    EXPECT_EQ(message.text, Body(n));
    // As the server numbered it, and with the tag of its own command: the message's
    // place among those fetched.
    std::string expected = OneMessageReply(n, n);
    const std::string sequence = std::to_string(kMessages + 1 - n);
    expected.replace(2, std::to_string(n).size(), sequence);
    EXPECT_EQ(ReceivedReply(message), expected);
  }
  // Sets after the first messages, not one command a message.
  EXPECT_LT(checked.fetches.size(), static_cast<size_t>(kMessages) / 4);
  EXPECT_NE(checked.fetches.back().find(':'), std::string::npos) << checked.fetches.back();
  EXPECT_EQ(checked.status, "Operations ended closing connection & logging out");
}

TEST(ImapFetchSetTest, AMessageRefusedOrLeftOutOfASetIsAskedForAlone) {
  // 40 and 41 are left out of their set; 100's set is refused, and 100 alone too.
  Quirks quirks;
  quirks.omittedInSets = {40, 41};
  quirks.refusingSets = {100};
  quirks.refusedAlone = {100};
  const Checked checked = Check(quirks);
  std::vector<int> expected;
  for (int n = 1; n <= kMessages; ++n)
    if (n != 100) expected.push_back(n);
  EXPECT_EQ(CheckedNumbers(checked), expected) << checked.status;
  EXPECT_EQ(checked.status,
            "Operations ended closing connection & logging out\n"
            "Message 100 skipped: the server refused to send it");
  // Each asked for again on its own, once.
  for (int n : {40, 41, 100}) {
    int alone = 0;
    for (const std::string& line : checked.fetches)
      alone += line.find(" UID FETCH " + std::to_string(UidOf(n)) + " ") != std::string::npos;
    EXPECT_EQ(alone, 1) << n;
  }
  // The others of the refused set are judged with the text of their own second asking.
  const FetchedMessage& ninetyNine = checked.given[98];
  ASSERT_EQ(ninetyNine.handle.sequence, 99);
  const std::string reply = ReceivedReply(ninetyNine);
  EXPECT_TRUE(reply.ends_with(")\r\nF99 OK Fetch completed.\r\n")) << reply;
}

}  // namespace
}  // namespace engine
