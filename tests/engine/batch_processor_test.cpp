#include "mailfilter/engine/batch_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/life_time.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/repeated_mail.h"
#include "mailfilter/store/history_store.h"
#include "tests/engine/answering_person.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using std::chrono::hours;

const char kDate[] = "Thu, 04 Mar 2004";

FetchedMessage Pop3(const std::string& from, const std::string& subject,
                    const std::string& body = "hello", int size = 512) {
  return testsupport::Pop3Reply("+OK " + std::to_string(size) + " octets\r\nFrom: " + from +
                                "\r\nSubject: " + subject + "\r\nDate: " + kDate +
                                " 10:11:12 +0100\r\n\r\n" + body + "\r\n.\r\n");
}

// The history file's bytes for one record, with the body as the parser cuts it from a
// message without Message-ID (the whole text after the first four characters).
std::string HistoryLine(const FetchedMessage& message, const std::string& from,
                        const std::string& subject, const std::string& reason) {
  return std::string(kDate) + "|" + from + "|" + subject + "|" + reason + "|||-*-*-||" +
         engine::ReceivedReply(message).substr(4) + " >>==<JOVENDMSG>==<<\r\n";
}

// A temporary install folder with one friend, two spam words (10 each) and the Normal
// level asking about new senders; the clock stands one day after the messages' date.
class BatchProcessorTest : public ::testing::Test {
 protected:
  BatchProcessorTest() {
    testsupport::IsolateEnvironment(dir_.Path());
    app_.installPath = dir_.Path();
    app_.texts.SetInstallPath(dir_.Path());
    app_.workingSettings.securityLevel = store::kNormal;
    app_.workingSettings.newSenderAction = store::kAskUser;
    app_.workingSettings.mailLifeTimeDays = 7;
    app_.spam = store::SpamTable::FromWordList({"viagra>10", "free>10"});
    app_.senders.Add(store::SenderList::Friends, "ann", "example.org");
    now_ = *platform::ParseDateText("04 Mar 2004") + hours(24);
  }

  std::vector<uint8_t> Run(const std::vector<FetchedMessage>& messages, BatchOptions options = {}) {
    AppBatchProcessor processor(app_, cycle_, person_, options, [this] { return now_; });
    std::vector<uint8_t> verdicts = processor.JudgeBatch(account_, messages).verdicts;
    preview_ = processor.TakePreview();
    return verdicts;
  }

  std::string File(const char* name) const { return testsupport::ReadFile(dir_.File(name)); }
  bool Exists(const char* name) const { return testsupport::FileExists(dir_.File(name)); }

  testsupport::TempDir dir_;
  store::AppState app_;
  CycleState cycle_;
  AnsweringPerson person_;
  platform::TimePoint now_;
  BatchAccount account_{"Home", "pop.example.org", &engine::ProtocolForLetter('P'), 0};
  std::vector<PreviewLine> preview_;
};

// The status must say when the verdicts did not reach the history file; once the file
// can be written again, the next batch saves them with its own.
TEST_F(BatchProcessorTest, HistoryThatCannotBeSavedIsNamedForTheStatus) {
  std::filesystem::create_directory(dir_.File("history.jov"));  // in the way, even for root
  AppBatchProcessor processor(app_, cycle_, person_, {}, [this] { return now_; });
  BatchOutcome outcome = processor.JudgeBatch(account_, {Pop3("ann@example.org", "lunch")});
  EXPECT_NE(outcome.problem.find("History could not be saved (" + dir_.File("history.jov")),
            std::string::npos)
      << outcome.problem;
  EXPECT_NE(outcome.problem.find("Is a directory"), std::string::npos) << outcome.problem;

  std::filesystem::remove(dir_.File("history.jov"));
  outcome = processor.JudgeBatch(account_, {Pop3("ann@example.org", "again")});
  EXPECT_EQ(outcome.problem, "");
  EXPECT_NE(File("history.jov").find("|lunch|"), std::string::npos);
  EXPECT_NE(File("history.jov").find("|again|"), std::string::npos);
}

// The session starts the deletion's copies when it is told the verdicts are final: that
// is after the repeated-mail rule (its deletions and reasons are in what it is told) and
// before the history is saved, so that the copies are written while the history is.
TEST_F(BatchProcessorTest, VerdictsAreToldOnceFinalBeforeTheHistoryIsSaved) {
  const std::vector<FetchedMessage> batch = {Pop3("ann@example.org", "twin"),
                                             Pop3("ann@example.org", "lunch"),
                                             Pop3("ann@example.org", "twin")};
  int told = 0;
  bool historyThen = true;
  std::vector<uint8_t> toldVerdicts;
  std::vector<store::HistoryRecord> toldRecords;
  BatchAccount account = account_;
  account.verdictsSettled = [&](const std::vector<uint8_t>& verdicts,
                                std::vector<store::HistoryRecord> records) {
    ++told;
    historyThen = Exists("history.jov");
    toldVerdicts = verdicts;
    toldRecords = std::move(records);
  };
  AppBatchProcessor processor(app_, cycle_, person_, {}, [this] { return now_; });
  const BatchOutcome outcome = processor.JudgeBatch(account, batch);

  EXPECT_EQ(told, 1);
  EXPECT_FALSE(historyThen) << "the history was saved before the verdicts were told";
  ASSERT_EQ(outcome.verdicts, (std::vector<uint8_t>{kDelete, kKeep, kDelete}));
  EXPECT_EQ(toldVerdicts, outcome.verdicts);
  // The deleted ones' records, in order, as the outcome has them.
  ASSERT_EQ(toldRecords.size(), 2u);
  ASSERT_EQ(outcome.records.size(), 3u);
  EXPECT_EQ(toldRecords[0], outcome.records[0]);
  EXPECT_EQ(toldRecords[1], outcome.records[2]);
  for (const store::HistoryRecord& record : toldRecords) {
    EXPECT_EQ(record.reason, kRepeatedReason);
    EXPECT_EQ(record.subject, "twin");
    EXPECT_TRUE(record.body.empty());
  }
  EXPECT_NE(File("history.jov").find("|twin|" + std::string(kRepeatedReason)), std::string::npos);
}

TEST_F(BatchProcessorTest, FriendAnswerIsStoredAndRemembered) {
  person_ = AnsweringPerson({NewSenderAnswer::Friend});
  std::vector<FetchedMessage> batch = {
      Pop3("ann@example.org", "lunch"), Pop3("\"Bob\" <bob@new.example>", "hi"),
      Pop3("bob@new.example", "again"),
      Pop3("ann@example.org", "free free"),  // 20 + 40 of a total of 20
  };
  EXPECT_EQ(Run(batch), (std::vector<uint8_t>{kKeep, kKeep, kKeep, kDelete}));
  // The second message from the new friend passes without a second question.
  ASSERT_EQ(person_.questions.size(), 1u);
  EXPECT_EQ(person_.questions[0].rfind("bob@new.example  has sent you an e-mail", 0), 0u);
  EXPECT_EQ(File("Friend List.jov"), "   bob@new.example\r\n");
  EXPECT_FALSE(Exists("Blocked List.jov"));
  EXPECT_EQ(File("history.jov"),
            HistoryLine(batch[0], "ann@example.org", "lunch", "") +
                HistoryLine(batch[1], "bob@new.example", "hi", "") +
                HistoryLine(batch[2], "bob@new.example", "again", "") +
                HistoryLine(batch[3], "ann@example.org", "free free", "23006"));
}

TEST_F(BatchProcessorTest, BlockAnswerDeletesAsNotFriendThenAsBlocked) {
  person_ = AnsweringPerson({NewSenderAnswer::Block});
  EXPECT_EQ(Run({Pop3("eve@bad.example", "one"), Pop3("eve@bad.example", "two")}),
            (std::vector<uint8_t>{kDelete, kDelete}));
  EXPECT_EQ(person_.questions.size(), 1u);
  EXPECT_EQ(File("Blocked List.jov"), "   eve@bad.example\r\n");
  std::vector<store::HistoryRecord> records =
      store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].reason, "23004");
  EXPECT_EQ(records[1].reason, "23003");
}

TEST_F(BatchProcessorTest, RepeatedCopiesAreDeletedAndTheFileShowsIt) {
  // A record from an earlier run: the batch's records come after it.
  app_.history.Append(store::HistoryRecord{"Mon, 01 Mar 2004", "old@example.org", "old", "", "x"});
  FetchedMessage twin = Pop3("ann@example.org", "twins");
  std::vector<FetchedMessage> batch = {twin, Pop3("ann@example.org", "single"), twin};
  EXPECT_EQ(Run(batch), (std::vector<uint8_t>{kDelete, kKeep, kDelete}));
  std::vector<store::HistoryRecord> records =
      store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].reason, "");
  EXPECT_EQ(records[1].reason, "23009");
  EXPECT_EQ(records[2].reason, "");
  EXPECT_EQ(records[3].reason, "23009");
  // The deletion pass follows at once: the file already holds the changed reasons.
  std::string file = File("history.jov");
  EXPECT_NE(file.find(HistoryLine(twin, "ann@example.org", "twins", "23009") +
                      HistoryLine(batch[1], "ann@example.org", "single", "") +
                      HistoryLine(twin, "ann@example.org", "twins", "23009")),
            std::string::npos);
}

TEST_F(BatchProcessorTest, VeryLowKeepsThreeCopiesAndDeletesFour) {
  app_.workingSettings.securityLevel = store::kVeryLow;
  FetchedMessage copy = Pop3("ann@example.org", "newsletter");
  EXPECT_EQ(Run({copy, copy, copy}), std::vector<uint8_t>(3, kKeep));
  EXPECT_EQ(Run({copy, copy, copy, copy}), std::vector<uint8_t>(4, kDelete));
}

TEST_F(BatchProcessorTest, LifeTimeRuleAppendsItsText) {
  now_ += hours(24 * 9);  // ten days after the date, life time seven
  app_.workingSettings.securityLevel = store::kVeryHigh;
  std::vector<FetchedMessage> batch = {Pop3("ann@example.org", "old news"),
                                       Pop3("ann@example.org", "viagra")};
  EXPECT_EQ(Run(batch), (std::vector<uint8_t>{kDelete, kDelete}));
  std::vector<store::HistoryRecord> records =
      store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history);
  ASSERT_EQ(records.size(), 2u);
  // The text ends in LF, which the file's reading drops.
  const std::string lifeTime(kLifeTimeText, std::strlen(kLifeTimeText) - 1);
  EXPECT_EQ(records[0].reason, lifeTime);
  EXPECT_EQ(records[1].reason, "23006" + lifeTime);
  EXPECT_NE(testsupport::ReadFile(app_.PathOf(store::HistoryStore::kFileName))
                .find(std::string("23006") + kLifeTimeText + "|||-*-*-||"),
            std::string::npos);
}

TEST_F(BatchProcessorTest, ImapSizeComesFromTheLiteral) {
  app_.workingSettings.securityLevel = store::kVeryHigh;
  app_.workingSettings.maxAttachmentKB = 1;
  std::string text =
      "* 1 FETCH (RFC822 {99}\r\nFrom: ann@example.org\r\nSubject: big\r\n\r\nx)\r\n";
  account_.protocol = &engine::ProtocolForLetter('I');
  EXPECT_EQ(Run({testsupport::ImapReply(text, 1025), testsupport::ImapReply(text, 1024)}),
            (std::vector<uint8_t>{kDelete, kKeep}));
  EXPECT_EQ(store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history)
                .at(0)
                .reason,
            "23007");
}

TEST_F(BatchProcessorTest, DryRunWritesNothingAndPreviewsEveryVerdict) {
  person_ = AnsweringPerson({NewSenderAnswer::Friend});
  FetchedMessage twin = Pop3("ann@example.org", "twins");
  std::vector<FetchedMessage> batch = {Pop3("bob@new.example", "hi"), twin, twin};
  EXPECT_EQ(Run(batch, {.dryRun = true}), (std::vector<uint8_t>{kKeep, kDelete, kDelete}));
  EXPECT_FALSE(Exists("history.jov"));
  EXPECT_FALSE(Exists("Friend List.jov"));
  EXPECT_EQ(app_.history.Size(), 0u);
  // The answer holds for the rest of the run.
  EXPECT_TRUE(app_.senders.Matches(store::SenderList::Friends, "bob@new.example", "new.example"));
  ASSERT_EQ(preview_.size(), 3u);
  EXPECT_EQ(preview_[0].account, "Home");
  EXPECT_EQ(preview_[0].sender, "bob@new.example");
  EXPECT_EQ(preview_[0].subject, "hi");
  EXPECT_EQ(preview_[0].verdict, kKeep);
  EXPECT_EQ(preview_[0].reason, "");
  EXPECT_EQ(preview_[2].verdict, kDelete);
  EXPECT_EQ(preview_[2].reason, "23009");
}

TEST_F(BatchProcessorTest, WithoutSomeoneToAskNewSendersAreKept) {
  std::vector<FetchedMessage> batch = {Pop3("bob@new.example", "hi", "see attached", 512)};
  EXPECT_EQ(Run(batch, {.askNewSenders = false}), std::vector<uint8_t>{kKeep});
  EXPECT_TRUE(person_.questions.empty());
  EXPECT_FALSE(Exists("Friend List.jov"));
  EXPECT_FALSE(Exists("Blocked List.jov"));
  EXPECT_EQ(store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history)
                .at(0)
                .reason,
            "");
}

// While the person thinks, the window thread must be able to use the settings and the spam
// words; only the engine lock stays held.
class LockProbingPerson : public AnsweringPerson {
 public:
  LockProbingPerson(store::AppState& app, CycleState& cycle) : app_(app), cycle_(cycle) {}
  NewSenderAnswer AskNewSender(const std::string& question) override {
    std::thread other([this] {
      spamFree = app_.spamMutex.try_lock();
      if (spamFree) app_.spamMutex.unlock();
      settingsFree = app_.settingsMutex.try_lock();
      if (settingsFree) app_.settingsMutex.unlock();
      engineFree = cycle_.engineLock.try_lock();
      if (engineFree) cycle_.engineLock.unlock();
    });
    other.join();
    return AnsweringPerson::AskNewSender(question);
  }
  bool spamFree = false, settingsFree = false, engineFree = true;

 private:
  store::AppState& app_;
  CycleState& cycle_;
};

TEST_F(BatchProcessorTest, OnlyEngineLockIsHeldAcrossTheQuestion) {
  LockProbingPerson person(app_, cycle_);
  AppBatchProcessor processor(app_, cycle_, person, {}, [this] { return now_; });
  processor.JudgeBatch(account_, {Pop3("bob@new.example", "hi")});
  ASSERT_EQ(person.questions.size(), 1u);
  EXPECT_TRUE(person.spamFree);
  EXPECT_TRUE(person.settingsFree);
  EXPECT_FALSE(person.engineFree);
}

// A program may read the sender lists while its sessions log in: a batch that comes first
// waits for them, and judges by them. Here eve's line is still being read when the batch
// starts; without the wait she would be a new sender, asked about.
TEST_F(BatchProcessorTest, BatchWaitsForTheSenderListsBeingRead) {
  std::promise<void> loaded;
  AppBatchProcessor processor(app_, cycle_, person_, {}, [this] { return now_; });
  processor.WaitForSenderRules(loaded.get_future().share());
  std::vector<uint8_t> verdicts;
  std::thread batch([&] {
    verdicts = processor.JudgeBatch(account_, {Pop3("eve@bad.example", "one")}).verdicts;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  app_.senders.Add(store::SenderList::Blocked, "eve", "bad.example");
  loaded.set_value();
  batch.join();
  EXPECT_EQ(verdicts, std::vector<uint8_t>{kDelete});
  EXPECT_TRUE(person_.questions.empty());
}

TEST_F(BatchProcessorTest, EmptyBatch) {
  EXPECT_TRUE(Run({}).empty());
  EXPECT_EQ(app_.history.Size(), 0u);
}

}  // namespace
}  // namespace engine
