// A session over a mailbox whose judgements are remembered: what it downloads, what it
// deletes, and the quarantine copy of a remembered message it deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "tests/engine/answering_person.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

// Every record of the history: the file's and those not saved yet.
std::vector<store::HistoryRecord> Records(const store::AppState& app) {
  return store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history);
}

struct ModelMailbox {
  std::vector<std::pair<std::string, std::string>> messages;  // UID, RETR reply
  size_t retrieved = 0;
  bool listsUids = true;
  std::string uidValidity;  // as an IMAP server gives it; empty as on POP3
};

class NoClient : public ProtocolClient {
 public:
  using ProtocolClient::ProtocolClient;
  void Goodbye() override {}

 protected:
  Answer ReadGreeting() override { return Answer::Ok; }
  Answer AskForTls() override { return Answer::Ok; }
  CredentialsAnswer SendCredentials() override { return CredentialsAnswer::Accepted; }
  SaslProtocol TokenProtocol() const override { return {}; }
};

// The step machine over an in-memory mailbox; the protocol's commands are the model's.
class ModelSession : public MailboxSession {
 public:
  ModelSession(SessionConfig config, SessionServices services, ModelMailbox& box, bool refetch)
      : MailboxSession(std::move(config), std::move(services)),
        client_(*this),
        box_(box),
        refetch_(refetch) {}
  ~ModelSession() override { WaitUntilFinished(); }

  ProtocolClient& Client() override { return client_; }
  bool LoginAndCount() override {
    SetMessageCount(static_cast<int>(box_.messages.size()));
    std::vector<MessageHandle> handles;
    for (size_t i = 0; i < box_.messages.size(); ++i)
      handles.push_back({static_cast<int>(i) + 1, box_.listsUids ? box_.messages[i].first : ""});
    SetListing(std::move(handles), box_.uidValidity);
    // As the protocols' sessions do: message 1 comes with the login.
    if (box_.messages.empty() || !WantsText(1)) return true;
    return FetchMessage();
  }
  bool FetchMessage() override { return Retrieve(MessageNumber(), nullptr); }
  bool FetchAgain(const MessageHandle& handle, FetchedMessage* message) override {
    return refetch_ && Retrieve(handle.sequence, message);
  }
  void DeleteMarkedAndQuit() override {
    std::vector<std::string> gone;
    for (const DeletionStep& step : PlanDeletionPass())
      if (step.remove) gone.push_back(box_.messages[size_t(step.number) - 1].first);
    std::erase_if(box_.messages, [&](auto& m) {
      return std::find(gone.begin(), gone.end(), m.first) != gone.end();
    });
  }

 private:
  bool Retrieve(int number, FetchedMessage* into) {
    ++box_.retrieved;
    FetchedMessage message =
        testsupport::Pop3Reply(box_.messages[size_t(number) - 1].second, number);
    message.handle.uid = box_.messages[size_t(number) - 1].first;
    if (into)
      *into = std::move(message);
    else
      AddMessage(std::move(message));
    return true;
  }
  NoClient client_;
  ModelMailbox& box_;
  bool refetch_;
};

std::string Reply(const std::string& from, const std::string& subject) {
  return "+OK 300 octets\r\nFrom: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\n\r\nhello\r\n.\r\n";
}

class RememberingSessionTest : public ::testing::Test {
 protected:
  RememberingSessionTest() {
    testsupport::IsolateEnvironment(dir_.Path());
    app_.installPath = dir_.Path();
    app_.texts.SetInstallPath(dir_.Path());
    app_.workingSettings.securityLevel = store::kNormal;
    app_.workingSettings.newSenderAction = store::kAddToFriends;
    app_.workingSettings.mailLifeTimeDays = 30;
    app_.workingSettings.historyDays = 0;  // the records of 2004 stay
    app_.spam = store::SpamTable::FromWordList({"viagra>10"});
    box_.messages = {{"a1", Reply("ann@example.org", "lunch")},
                     {"a2", Reply("bob@example.net", "minutes")},
                     {"a3", Reply("carol@example.com", "plans")}};
  }

  void Check(bool refetch = true) {
    AppBatchProcessor batch(app_, cycle_, person_, {},
                            [] { return *platform::ParseDateText("05 Mar 2004"); });
    SessionConfig config;
    config.protocol = &ProtocolForLetter('P');
    config.accountName = "Home";
    config.host = "pop.example";
    config.userName = "me";
    SessionServices services;
    services.person = &person_;
    services.batch = &batch;
    services.beforeDeleteAll = MakeQuarantineBatchGate(app_, config);
    ModelSession session(config, services, box_, refetch);
    session.StartStep();
    session.WaitUntilFinished();
    lastStatus_ = session.Status();
  }

  std::vector<std::string> Uids() const {
    std::vector<std::string> uids;
    for (auto& m : box_.messages) uids.push_back(m.first);
    return uids;
  }
  size_t QuarantineCopies() const { return store::QuarantineStore(dir_.Path()).List().size(); }

  testsupport::TempDir dir_;
  store::AppState app_;
  CycleState cycle_;
  AnsweringPerson person_;
  ModelMailbox box_;
  std::string lastStatus_;
};

TEST_F(RememberingSessionTest, RememberedMailIsNeitherDownloadedNorRecordedAgain) {
  Check();
  EXPECT_EQ(box_.retrieved, 3u);
  EXPECT_EQ(app_.history.Size(), 3u);
  Check();
  EXPECT_EQ(box_.retrieved, 3u) << "nothing downloaded for an unchanged mailbox";
  EXPECT_EQ(app_.history.Size(), 3u);
  box_.messages.push_back({"a4", Reply("dave@example.org", "viagra")});
  Check();
  EXPECT_EQ(box_.retrieved, 4u) << "only the new message";
  EXPECT_EQ(Uids(), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(app_.history.Size(), 4u);
  EXPECT_EQ(QuarantineCopies(), 1u);
}

// A sender blocked since: the remembered message is fetched once more for its copy, then
// deleted, and the change is recorded (its record holds no body: it was made from what
// was remembered, before the text came again).
TEST_F(RememberingSessionTest, RememberedMessageNowDeletedIsQuarantinedFirst) {
  Check();
  app_.senders.Add(store::SenderList::Blocked, "bob", "example.net");
  Check();
  EXPECT_EQ(box_.retrieved, 4u);
  EXPECT_EQ(Uids(), (std::vector<std::string>{"a1", "a3"}));
  EXPECT_EQ(QuarantineCopies(), 1u);
  ASSERT_EQ(app_.history.Size(), 4u);
  EXPECT_EQ(Records(app_).back().reason, "23003");
}

// A record made when a remembered message downloaded again is deleted keeps the start of
// its text, as the record of its first judgement did: no long mail makes the history long.
TEST_F(RememberingSessionTest, RecordOfARememberedMessageNowDeletedKeepsTheCappedBody) {
  const std::string longText(store::history_format::kBodyCapBytes + 5000, 'x');
  box_.messages[1].second =
      "+OK 70000 octets\r\nFrom: bob@example.net\r\nSubject: minutes\r\n"
      "Date: Thu, 04 Mar 2004 10:11:12 +0100\r\n\r\n" +
      longText + "\r\n.\r\n";
  Check();
  // New spam words: the texts are downloaded and scored once more, and bob's is deleted.
  app_.spam = store::SpamTable::FromWordList({"viagra>10", "casino>10"});
  app_.senders.Add(store::SenderList::Blocked, "bob", "example.net");
  Check();
  const std::vector<store::HistoryRecord> records = Records(app_);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.back().reason, "23003");
  EXPECT_LE(records.back().body.size(), store::history_format::kBodyCapBytes);
  EXPECT_EQ(records.back().body.size(), records[1].body.size());
}

// Where the text cannot be had again, no copy can be saved, and nothing is deleted
// without one.
TEST_F(RememberingSessionTest, NoDeletionWithoutTheTextForTheCopy) {
  Check();
  app_.senders.Add(store::SenderList::Blocked, "bob", "example.net");
  Check(/*refetch=*/false);
  EXPECT_EQ(Uids(), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(QuarantineCopies(), 0u);
}

// A server that names its messages by no UID is judged the old way, every time.
TEST_F(RememberingSessionTest, ServerWithoutUidsIsDownloadedEveryTime) {
  box_.listsUids = false;
  Check();
  Check();
  EXPECT_EQ(box_.retrieved, 6u);
  EXPECT_EQ(app_.history.Size(), 6u);
  const std::string note = "every message is downloaded and judged again at each check";
  const std::string status = lastStatus_;
  ASSERT_NE(status.find(note), std::string::npos) << status;
  EXPECT_EQ(status.find(note), status.rfind(note)) << "said once: " << status;
}

// Under a new UIDVALIDITY the UIDs name other messages: everything is judged afresh.
TEST_F(RememberingSessionTest, NewUidValidityJudgesTheMailboxAfresh) {
  box_.uidValidity = "17";
  Check();
  Check();
  EXPECT_EQ(box_.retrieved, 3u);
  box_.uidValidity = "18";
  Check();
  EXPECT_EQ(box_.retrieved, 6u);
  EXPECT_EQ(app_.history.Size(), 6u);
  Check();
  EXPECT_EQ(box_.retrieved, 6u);
}

// A restored message is the person's correction: kept at the checks after it, downloaded
// once to be read; a rule changed since that deletes it for another reason still does.
TEST_F(RememberingSessionTest, RestoredMessageIsKeptUntilAnotherRuleDeletesIt) {
  app_.workingSettings.securityLevel = store::kVeryHigh;  // strangers are deleted: 23004
  Check();
  ASSERT_EQ(Uids(), (std::vector<std::string>{}));
  // Put back as the restore does: appended under a new UID, remembered as restored.
  box_.messages = {{"b7", Reply("bob@example.net", "minutes")}};
  store::JudgedMail restored;
  restored.uid = "b7";
  restored.restored = true;
  restored.reason = "23004";
  ASSERT_TRUE(store::JudgedMailStore(dir_.Path()).Remember({"pop3:me@pop.example", ""}, restored));
  const size_t before = box_.retrieved;
  Check();
  Check();
  EXPECT_EQ(Uids(), (std::vector<std::string>{"b7"}));
  EXPECT_EQ(box_.retrieved, before + 1) << "read once, then judged from what was remembered";
  app_.senders.Add(store::SenderList::Blocked, "bob", "example.net");
  Check();
  EXPECT_EQ(Uids(), (std::vector<std::string>{}));
  EXPECT_EQ(QuarantineCopies(), 3u) << "the copy of its first deletion serves again";
}

// Turned off in Settings.ini: every check downloads and records everything, as before.
TEST_F(RememberingSessionTest, RememberingTurnedOff) {
  app_.workingSettings.rememberJudged = 0;
  Check();
  Check();
  EXPECT_EQ(box_.retrieved, 6u);
  EXPECT_EQ(app_.history.Size(), 6u);
}

}  // namespace
}  // namespace engine
