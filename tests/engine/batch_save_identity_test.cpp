// The batch saves the history and flushes the sender lists once, at its end, instead of
// after every message. When it hands back its verdicts (before any deletion) the files
// must hold exactly what the saves after every message and the repeated-mail rule's
// rewrite left: the history file mirrors the history in memory, byte for byte, whether
// the batch starts from no file, from a file loaded at start-up (rewritten) or from one
// saved earlier in the run (appended to), and the friend list holds every new sender.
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

  std::vector<uint8_t> Run(const std::vector<FetchedMessage>& messages) {
    CycleState cycle;
    AppBatchProcessor processor(app_, cycle, person_, {},
                                [] { return std::chrono::system_clock::now(); });
    return processor
        .JudgeBatch({"Home", "pop.example", &engine::ProtocolForLetter('P'), 0}, messages)
        .verdicts;
  }

  std::string HistoryFile() const { return dir_.File(store::HistoryStore::kFileName); }
  std::string Mirror() const { return store::history_format::Encode(app_.history.Snapshot()); }

  testsupport::TempDir dir_;
  store::AppState app_;
  AnsweringPerson person_;
};

TEST_F(BatchSaveIdentityTest, FileMirrorsTheHistoryWhenTheVerdictsAreHandedBack) {
  const std::vector<uint8_t> verdicts = Run(Batch("one"));
  EXPECT_EQ(verdicts,
            (std::vector<uint8_t>{kKeep, kKeep, kDelete, kDelete, kDelete, kDelete, kKeep}));
  ASSERT_EQ(app_.history.Size(), 7u);
  EXPECT_EQ(app_.history.Snapshot()[3].reason, "23009");
  EXPECT_EQ(testsupport::ReadFile(HistoryFile()), Mirror());

  // A second batch of the same run appends; the rule changes only its own records.
  Run(Batch("two"));
  ASSERT_EQ(app_.history.Size(), 14u);
  EXPECT_EQ(testsupport::ReadFile(HistoryFile()), Mirror());
}

TEST_F(BatchSaveIdentityTest, EmptyBatchWritesNoFile) {
  EXPECT_TRUE(Run({}).empty());
  EXPECT_FALSE(testsupport::FileExists(HistoryFile()));
}

TEST_F(BatchSaveIdentityTest, HistoryLoadedAtStartUpIsRewrittenOnce) {
  // A file with CR LF inside its records loads back with CR alone, so the first save of
  // the run must rewrite it rather than append to it.
  {
    store::History earlier;
    earlier.Append({"Wed, 03 Mar 2004", "x@y", "old", "", "line\r\nbreaks\r\n"});
    store::HistoryStore::Save(HistoryFile(), earlier);
  }
  store::HistoryStore::Load(HistoryFile(), app_.history);
  Run(Batch("one"));
  ASSERT_EQ(app_.history.Size(), 8u);
  EXPECT_EQ(testsupport::ReadFile(HistoryFile()), Mirror());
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
  EXPECT_EQ(testsupport::ReadFile(HistoryFile()), Mirror());
}

}  // namespace
}  // namespace engine
