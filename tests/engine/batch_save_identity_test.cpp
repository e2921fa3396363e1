// The batch saves the history and flushes the sender lists once, at its end, instead of
// after every message. When it hands back its verdicts (before any deletion) the history
// file holds every record with the reason the repeated-mail rule settled, appended after
// what the file held (from start-up or an earlier batch), each body cut to the history's
// cap; the retention after the save has dropped the records judged before its days; and
// the friend list holds every new sender.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "tests/engine/answering_person.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

FetchedMessage Message(const std::string& from, const std::string& subject,
                       const std::string& body) {
  return testsupport::Pop3Reply("+OK 600 octets\r\nFrom: " + from + "\r\nSubject: " + subject +
                                "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\nMessage-ID: <" +
                                subject + "@x>\r\n\r\n" + body + "\r\n.\r\n");
}

// New senders, a blocked sender, spam words, two copies of one mail (the repeated-mail
// rule changes their reasons after they were recorded), line breaks in the bodies.
std::vector<FetchedMessage> Batch(const std::string& tag) {
  return {Message("ann@example.org", tag + " lunch", "see you\r\nat noon"),
          Message("new1@fresh.example", tag + " hello", "first mail"),
          Message("spam@blocked.example", tag + " offer", "cheap"),
          Message("new2@fresh.example", tag + " copy", "same"),
          Message("ann@example.org", tag + " free free", "free money"),
          Message("new2@fresh.example", tag + " copy", "same"),
          Message("new3@other.example", tag + " pipe|in subject", "text\nwith LF")};
}

class BatchSaveIdentityTest : public ::testing::Test {
 protected:
  BatchSaveIdentityTest() {
    testsupport::IsolateEnvironment(dir_.Path());
    app_.installPath = dir_.Path();
    app_.texts.SetInstallPath(dir_.Path());
    app_.workingSettings.securityLevel = store::kNormal;
    app_.workingSettings.newSenderAction = store::kAddToFriends;
    app_.workingSettings.mailLifeTimeDays = 100000;
    app_.spam = store::SpamTable::FromWordList({"free>10", "money>10"});
    app_.senders.Add(store::SenderList::Friends, "ann", "example.org");
    app_.senders.Add(store::SenderList::Blocked, "*", "blocked.example");
  }

  std::vector<uint8_t> Run(const std::vector<FetchedMessage>& messages,
                           std::chrono::hours ago = std::chrono::hours(0)) {
    CycleState cycle;
    AppBatchProcessor processor(app_, cycle, person_, {},
                                [ago] { return std::chrono::system_clock::now() - ago; });
    return processor
        .JudgeBatch({"Home", "pop.example", &engine::ProtocolForLetter('P'), 0}, messages)
        .verdicts;
  }

  std::string HistoryFile() const { return dir_.File(store::HistoryStore::kFileName); }
  std::vector<store::HistoryRecord> Records() const {
    return store::HistoryStore::ReadAll(HistoryFile(), app_.history);
  }

  testsupport::TempDir dir_;
  store::AppState app_;
  AnsweringPerson person_;
};

TEST_F(BatchSaveIdentityTest, FileHoldsTheBatchWhenTheVerdictsAreHandedBack) {
  const std::vector<uint8_t> verdicts = Run(Batch("one"));
  EXPECT_EQ(verdicts,
            (std::vector<uint8_t>{kKeep, kKeep, kDelete, kDelete, kDelete, kDelete, kKeep}));
  ASSERT_EQ(app_.history.Size(), 7u);
  EXPECT_TRUE(app_.history.Unsaved().empty());  // saved, and let go of
  ASSERT_EQ(Records().size(), 7u);
  EXPECT_EQ(Records()[3].reason, "23009");
  const std::string first = testsupport::ReadFile(HistoryFile());

  // A second batch of the same run appends; the rule changes only its own records.
  Run(Batch("two"));
  ASSERT_EQ(app_.history.Size(), 14u);
  const std::string both = testsupport::ReadFile(HistoryFile());
  EXPECT_EQ(both.substr(0, first.size()), first);
  const std::vector<store::HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 14u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(records[i + 7].reason, records[i].reason) << i;
}

TEST_F(BatchSaveIdentityTest, EmptyBatchWritesNoFile) {
  EXPECT_TRUE(Run({}).empty());
  EXPECT_FALSE(testsupport::FileExists(HistoryFile()));
}

TEST_F(BatchSaveIdentityTest, HistoryLoadedAtStartUpKeepsItsBytesAndGrows) {
  // A file with CR LF inside its records: the batch appends after it, leaving it as it is.
  {
    store::History earlier;
    earlier.Append({"Wed, 03 Mar 2004", "x@y", "old", "", "line\r\nbreaks\r\n"});
    store::HistoryStore::Save(HistoryFile(), earlier);
  }
  const std::string before = testsupport::ReadFile(HistoryFile());
  store::HistoryStore::Load(HistoryFile(), app_.history);
  Run(Batch("one"));
  const std::string after = testsupport::ReadFile(HistoryFile());
  EXPECT_EQ(after.substr(0, before.size()), before);
  const std::vector<store::HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0].body, "line\rbreaks\r");
}

TEST_F(BatchSaveIdentityTest, NewSendersAreInTheFriendListInJudgingOrder) {
  Run(Batch("one"));
  EXPECT_EQ(testsupport::ReadFile(dir_.File("Friend List.jov")),
            "   new1@fresh.example\r\n   new2@fresh.example\r\n   new3@other.example\r\n");
}

// A long batch is written in pieces; the pieces must join to the one text.
TEST_F(BatchSaveIdentityTest, LongBatchIsWrittenWhole) {
  std::vector<FetchedMessage> messages;
  const std::string body(40000, 'x');
  for (int i = 0; i < 80; ++i)
    messages.push_back(
        Message("ann@example.org", std::string("s").append(std::to_string(i)), body));
  Run(messages);
  Run(messages);
  ASSERT_EQ(app_.history.Size(), 160u);
  const std::vector<store::HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 160u);
  for (const store::HistoryRecord& record : records)
    EXPECT_NE(record.body.find(body), std::string::npos);
  EXPECT_EQ(records[159].subject, "s79");
}

TEST_F(BatchSaveIdentityTest, RecordKeepsTheStartOfALongMessage) {
  std::string body;
  for (int i = 0; body.size() < 200000; ++i)
    body += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\r\n";
  Run({Message("ann@example.org", "long", body), Message("ann@example.org", "short", "hi")});
  const std::string file = testsupport::ReadFile(HistoryFile());
  const std::vector<store::HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const std::string& kept = records[0].body;
  EXPECT_LE(kept.size(), store::history_format::kBodyCapBytes);
  EXPECT_GT(kept.size(), store::history_format::kBodyCapBytes * 9 / 10);  // less its LFs
  EXPECT_NE(kept.find("Message-ID: <long@x>\r\rline 0 \xC3\xA9t\xC3\xA9\r"), std::string::npos);
  EXPECT_EQ(kept.find("line 9000 "), std::string::npos);
  // Whole characters only: the last byte is no lead byte of a cut character.
  EXPECT_LT(static_cast<unsigned char>(kept.back()), 0xC0);
  EXPECT_EQ(records[1].subject, "short");  // the next record is whole
  EXPECT_LT(file.size(), 70000u);
}

TEST_F(BatchSaveIdentityTest, RetentionAfterTheSaveDropsRecordsJudgedBeforeItsDays) {
  Run(Batch("old"), std::chrono::hours(24 * 40));
  Run(Batch("recent"), std::chrono::hours(24 * 3));
  ASSERT_EQ(Records().size(), 14u);
  app_.workingSettings.historyDays = 10;
  Run(Batch("now"));
  std::vector<store::HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 14u);
  EXPECT_EQ(records.front().subject, "recent lunch");
  EXPECT_EQ(records.back().subject.rfind("now ", 0), 0u);
  app_.workingSettings.historyDays = 0;  // keeps everything
  Run(Batch("more"));
  EXPECT_EQ(Records().size(), 21u);
}

}  // namespace
}  // namespace engine
