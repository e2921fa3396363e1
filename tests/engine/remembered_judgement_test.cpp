// Remembered judgements against judging everything anew: random mailboxes and rule changes,
// judged once with remembering off (the oracle) and once on, must leave the same mailbox,
// ask the same questions, and the remembering run's history must hold each message's first
// verdict and each change, nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/mailbox_plan.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "tests/engine/answering_person.h"
#include "tests/engine/random_rule_change.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

// Every record of the history: the file's and those not saved yet.
std::vector<store::HistoryRecord> Records(const store::AppState& app) {
  return store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history);
}

using std::chrono::hours;

struct ServerMessage {
  std::string uid;
  std::string reply;  // the RETR reply the server sends for it
};

// One install folder and the mailbox as its checks leave it.
struct Install {
  explicit Install(bool remember) {
    app.installPath = dir.Path();
    app.texts.SetInstallPath(dir.Path());
    app.workingSettings.rememberJudged = remember ? 1 : 0;
  }
  testsupport::TempDir dir;
  store::AppState app;
  CycleState cycle;
  AnsweringPerson person;
  std::vector<ServerMessage> server;
  std::set<std::string> deleted;
  size_t downloads = 0;  // message texts the checks asked the server for
};

const char* const kSenders[] = {"ann@example.org", "\"Bob\" <bob@new.example>",
                                "deals@spam.example", "carol@other.example", "ann@example.org"};
const char* const kSubjects[] = {"lunch", "free offer", "viagra free", "minutes", "FREE"};
const char* const kDays[] = {"01", "03", "05", "08"};

std::string NewReply(std::mt19937& random, int size) {
  std::string from = kSenders[random() % std::size(kSenders)];
  std::string subject = kSubjects[random() % std::size(kSubjects)];
  std::string day = kDays[random() % std::size(kDays)];
  std::string attachment;
  switch (random() % 4) {
    case 0:
      attachment = "Content-Disposition: attachment; filename=\"run.exe\"\r\n";
      break;
    case 1:
      attachment = "Content-Disposition: attachment; filename=\"notes.pdf\"\r\n";
      break;
    default:
      break;
  }
  return "+OK " + std::to_string(size) + " octets\r\nFrom: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Mon, " + day + " Mar 2004 10:11:12 +0100\r\n" + attachment +
         "\r\nsome text\r\n.\r\n";
}

class RememberedJudgementTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    now_ = *platform::ParseDateText("06 Mar 2004");
    std::mt19937 answers(GetParam() * 7 + 1);
    std::deque<NewSenderAnswer> script;
    for (int i = 0; i < 4000; ++i)
      script.push_back(static_cast<NewSenderAnswer>(answers() % 5 % 3));
    for (Install* run : {&oracle_, &remembering_}) {
      run->person = AnsweringPerson(script);
      Apply(*run, [](store::AppState& app) {
        app.workingSettings.securityLevel = store::kNormal;
        app.workingSettings.newSenderAction = store::kAskUser;
        app.workingSettings.mailLifeTimeDays = 12;
        app.workingSettings.historyDays = 0;  // the records of 2004 stay
        app.workingSettings.maxAttachmentKB = 8;
        app.spam = store::SpamTable::FromWordList({"viagra>30", "free>20"});
        app.extensionList = {"exe"};
        app.senders.Add(store::SenderList::Friends, "ann", "example.org");
      });
    }
  }

  template <typename Change>
  void Apply(Install& run, Change change) {
    change(run.app);
  }
  template <typename Change>
  void ChangeBoth(Change change) {
    Apply(oracle_, change);
    Apply(remembering_, change);
  }

  void Arrive(std::mt19937& random) {
    std::string reply;
    if (!oracle_.server.empty() && random() % 3 == 0)
      reply = oracle_.server[random() % oracle_.server.size()].reply;  // a repeated copy
    else
      reply = NewReply(random, 1000 + static_cast<int>(random() % 9000));
    const std::string uid = "u" + std::to_string(nextUid_++);
    oracle_.server.push_back({uid, reply});
    remembering_.server.push_back({uid, reply});
  }

  // Another mail program takes a message off the server.
  void ExpungeElsewhere(std::mt19937& random) {
    if (oracle_.server.empty()) return;
    const std::string uid = oracle_.server[random() % oracle_.server.size()].uid;
    for (Install* run : {&oracle_, &remembering_}) {
      auto& box = run->server;
      box.erase(std::remove_if(box.begin(), box.end(), [&](auto& m) { return m.uid == uid; }),
                box.end());
    }
  }

  static std::vector<FetchedMessage> Download(Install& run, const std::vector<size_t>& which) {
    std::vector<FetchedMessage> texts;
    for (size_t i : which) {
      FetchedMessage message = testsupport::Pop3Reply(run.server[i].reply, int(i) + 1);
      message.handle.uid = run.server[i].uid;
      texts.push_back(std::move(message));
    }
    run.downloads += which.size();
    return texts;
  }

  void DeleteJudged(Install& run, const std::vector<uint8_t>& verdicts) {
    ASSERT_EQ(verdicts.size(), run.server.size());
    std::vector<ServerMessage> left;
    for (size_t i = 0; i < verdicts.size(); ++i) {
      if (verdicts[i] == kDelete)
        run.deleted.insert(run.server[i].uid);
      else
        left.push_back(run.server[i]);
    }
    run.server = std::move(left);
  }

  BatchAccount Account() const {
    return {"Home", "pop.example", &ProtocolForLetter('P'), 0, {"pop3:me@pop.example", ""}};
  }

  // The oracle's check: every message downloaded and judged.
  std::vector<uint8_t> CheckOracle() {
    AppBatchProcessor batch(oracle_.app, oracle_.cycle, oracle_.person, {},
                            [this] { return now_; });
    std::vector<size_t> all(oracle_.server.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<uint8_t> verdicts = batch.JudgeBatch(Account(), Download(oracle_, all)).verdicts;
    return verdicts;
  }

  // The remembering check as a session drives it: list, plan, download the new, judge,
  // download those to be deleted for their quarantine copy.
  std::vector<uint8_t> CheckRemembering(std::vector<std::string>* toDelete) {
    Install& run = remembering_;
    AppBatchProcessor batch(run.app, run.cycle, run.person, {}, [this] { return now_; });
    std::optional<RememberedMailbox> remembered = batch.Remembered(Account());
    EXPECT_TRUE(remembered.has_value());
    std::vector<MessageHandle> handles;
    for (size_t i = 0; i < run.server.size(); ++i)
      handles.push_back({int(i) + 1, run.server[i].uid});
    std::vector<PlannedMessage> plan = PlanMailbox(handles, *remembered);
    std::vector<size_t> wanted;
    for (size_t i = 0; i < plan.size(); ++i)
      if (plan[i].download) wanted.push_back(i);
    std::vector<FetchedMessage> texts = Download(run, wanted);
    std::vector<MailboxItem> items;
    size_t next = 0;
    for (const PlannedMessage& planned : plan)
      items.push_back(
          {&planned.handle, planned.download ? &texts[next++] : nullptr, planned.remembered});
    BatchOutcome outcome = batch.JudgeMailbox(Account(), items);
    Download(run, outcome.needText);
    for (size_t i = 0; i < outcome.verdicts.size(); ++i)
      if (outcome.verdicts[i] == kDelete) toDelete->push_back(run.server[i].uid);
    return outcome.verdicts;
  }

  void CheckBoth() {
    const size_t oracleHistory = oracle_.app.history.Size();
    const size_t rememberingHistory = remembering_.app.history.Size();
    const std::vector<store::HistoryRecord> before = Records(oracle_.app);
    std::vector<std::string> toDelete;
    std::vector<std::string> present;
    for (const ServerMessage& m : oracle_.server) present.push_back(m.uid);
    // What the remembering run holds: the messages kept at their last check, scored with
    // the spam words of today.
    std::vector<bool> rememberedNow;
    for (const std::string& uid : present)
      rememberedNow.push_back(verdictOf_.count(uid) && verdictOf_[uid] == kKeep &&
                              tableOf_[uid] == table_);
    const size_t downloadsBefore = remembering_.downloads;

    const std::vector<uint8_t> oracleVerdicts = CheckOracle();
    const std::vector<uint8_t> verdicts = CheckRemembering(&toDelete);
    ASSERT_EQ(verdicts, oracleVerdicts);
    EXPECT_EQ(remembering_.person.questions, oracle_.person.questions);

    // The records the remembering run made: a message seen for the first time, and a
    // kept one now to be deleted; each as the oracle recorded it at this check.
    const std::vector<store::HistoryRecord> oracleRecords = Records(oracle_.app);
    std::vector<store::HistoryRecord> expected;
    for (size_t i = 0; i < present.size(); ++i) {
      const bool seen = verdictOf_.count(present[i]) > 0;
      if (!seen || (verdictOf_[present[i]] == kKeep && oracleVerdicts[i] == kDelete)) {
        store::HistoryRecord record = oracleRecords[oracleHistory + i];
        if (seen) record.body.clear();  // the text was not downloaded again to judge it
        expected.push_back(record);
      }
      verdictOf_[present[i]] = oracleVerdicts[i];
      tableOf_[present[i]] = table_;
    }
    // Downloaded: every message not remembered, and once more each remembered one that is
    // now to be deleted (for its quarantine copy); nothing else.
    size_t expectedDownloads = 0;
    for (size_t i = 0; i < present.size(); ++i)
      expectedDownloads += !rememberedNow[i] || oracleVerdicts[i] == kDelete;
    EXPECT_EQ(remembering_.downloads - downloadsBefore, expectedDownloads);
    spared_ += present.size() - expectedDownloads;
    std::vector<store::HistoryRecord> made = Records(remembering_.app);
    made.erase(made.begin(), made.begin() + static_cast<long>(rememberingHistory));
    // First verdicts go in server order; the changes follow them.
    auto byKey = [](const store::HistoryRecord& a, const store::HistoryRecord& b) {
      return std::tie(a.date, a.from, a.subject, a.reason) <
             std::tie(b.date, b.from, b.subject, b.reason);
    };
    auto strip = [](std::vector<store::HistoryRecord> records) {
      for (auto& r : records) r.body.clear();
      return records;
    };
    std::vector<store::HistoryRecord> madeSorted = strip(made), expectedSorted = strip(expected);
    std::sort(madeSorted.begin(), madeSorted.end(), byKey);
    std::sort(expectedSorted.begin(), expectedSorted.end(), byKey);
    EXPECT_EQ(madeSorted, expectedSorted);

    DeleteJudged(oracle_, oracleVerdicts);
    DeleteJudged(remembering_, verdicts);
    std::vector<std::string> oracleLeft, left;
    for (auto& m : oracle_.server) oracleLeft.push_back(m.uid);
    for (auto& m : remembering_.server) left.push_back(m.uid);
    ASSERT_EQ(left, oracleLeft);
    ASSERT_EQ(remembering_.deleted, oracle_.deleted);
    (void)before;
  }

  Install oracle_{false};
  Install remembering_{true};
  platform::TimePoint now_;
  int nextUid_ = 1;
  std::map<std::string, uint8_t> verdictOf_;  // the oracle's last verdict of each message
  std::map<std::string, size_t> tableOf_;     // the spam words it was last scored with
  size_t table_ = 0;                          // the spam words of today
  size_t spared_ = 0;                         // downloads remembering spared
};

TEST_P(RememberedJudgementTest, SameResultsAsJudgingEverythingAgain) {
  std::mt19937 random(GetParam());
  for (int step = 0; step < 150; ++step) {
    const auto kind = random() % 14;
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 9:
        Arrive(random);
        break;
      case 3:
        ExpungeElsewhere(random);
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        ChangeBoth(RandomRuleChange(static_cast<RuleChange>(kind - 4), random, &table_));
        break;
      case 8:
        if (random() % 2) now_ += hours(24 * (1 + random() % 3));
        break;
      default:
        CheckBoth();
        if (HasFatalFailure()) return;
        break;
    }
  }
  CheckBoth();
  RecordProperty("spared_downloads", static_cast<int>(spared_));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RememberedJudgementTest, ::testing::Range(1u, 41u));

// A second check of an unchanged mailbox downloads nothing and records nothing; a change
// of the spam words downloads the remembered texts once to score them again.
TEST(RememberedMailboxTest, UnchangedMailboxIsNotDownloadedAgain) {
  testsupport::TempDir dir;
  store::AppState app;
  app.installPath = dir.Path();
  app.workingSettings.securityLevel = store::kNormal;
  app.workingSettings.newSenderAction = store::kAddToFriends;
  app.spam = store::SpamTable::FromWordList({"viagra>30"});
  CycleState cycle;
  AnsweringPerson person;
  const auto now = *platform::ParseDateText("05 Mar 2004");
  std::vector<FetchedMessage> texts;
  for (int i = 1; i <= 3; ++i) {
    texts.push_back(testsupport::Pop3Reply(
        "+OK 100 octets\r\nFrom: p" + std::to_string(i) +
        "@example.org\r\nSubject: hi\r\nDate: Thu, 04 Mar 2004 10:00:00 +0000\r\n\r\nx\r\n.\r\n"));
    texts.back().handle = {i, "uid" + std::to_string(i)};
  }
  BatchAccount account{"Home", "pop", &ProtocolForLetter('P'), 0, {"pop3:me@pop", ""}};
  auto check = [&](std::vector<MailboxItem>* items, size_t* downloads) {
    AppBatchProcessor batch(app, cycle, person, {}, [&] { return now; });
    std::optional<RememberedMailbox> remembered = batch.Remembered(account);
    std::vector<MessageHandle> handles;
    for (const FetchedMessage& m : texts) handles.push_back(m.handle);
    static RememberedMailbox kept;
    kept = *remembered;
    items->clear();
    *downloads = 0;
    static std::vector<PlannedMessage> plan;  // the items' handles are the plan's
    plan = PlanMailbox(handles, kept);
    size_t i = 0;
    for (const PlannedMessage& planned : plan) {
      items->push_back(
          {&planned.handle, planned.download ? &texts[i] : nullptr, planned.remembered});
      *downloads += planned.download;
      ++i;
    }
    return batch.JudgeMailbox(account, *items).verdicts;
  };
  std::vector<MailboxItem> items;
  size_t downloads = 0;
  EXPECT_EQ(check(&items, &downloads), (std::vector<uint8_t>{kKeep, kKeep, kKeep}));
  EXPECT_EQ(downloads, 3u);
  EXPECT_EQ(app.history.Size(), 3u);
  const std::string judged = dir.Path() + "/" + store::JudgedMailStore::kFileName;
  const std::string before = testsupport::ReadFile(judged);
  EXPECT_EQ(check(&items, &downloads), (std::vector<uint8_t>{kKeep, kKeep, kKeep}));
  EXPECT_EQ(downloads, 0u);
  EXPECT_EQ(app.history.Size(), 3u);
  EXPECT_EQ(testsupport::ReadFile(judged), before);  // nothing changed, nothing written
  app.spam = store::SpamTable::FromWordList({"viagra>30", "lottery>10"});
  check(&items, &downloads);
  EXPECT_EQ(downloads, 3u);
  check(&items, &downloads);
  EXPECT_EQ(downloads, 0u);
  // Turned off: nothing remembered is offered, every message is downloaded.
  app.workingSettings.rememberJudged = 0;
  EXPECT_FALSE(AppBatchProcessor(app, cycle, person).Remembered(account).has_value());
  // A dry run neither reads nor writes what is remembered.
  app.workingSettings.rememberJudged = 1;
  BatchOptions dry;
  dry.dryRun = true;
  EXPECT_FALSE(AppBatchProcessor(app, cycle, person, dry).Remembered(account).has_value());
  EXPECT_EQ(store::JudgedMailStore(dir.Path()).Mailbox(account.mailbox).size(), 3u);
  // A message gone from the server is forgotten, though every one left is as remembered.
  texts.pop_back();
  EXPECT_EQ(check(&items, &downloads), (std::vector<uint8_t>{kKeep, kKeep}));
  EXPECT_EQ(downloads, 0u);
  EXPECT_EQ(store::JudgedMailStore(dir.Path()).Mailbox(account.mailbox).size(), 2u);
}

}  // namespace
}  // namespace engine
