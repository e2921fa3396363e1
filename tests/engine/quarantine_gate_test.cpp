// What the quarantine gate keeps of a fetched reply, and what it does when it cannot.
#include "mailfilter/engine/quarantine_gate.h"

#include <gtest/gtest.h>

#include <string>

#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

class QuarantineGateSaveTest : public ::testing::Test {
 protected:
  QuarantineGateSaveTest() {
    app.installPath = dir.Path();
    config.protocol = &engine::ProtocolForLetter('P');
    config.accountName = "Home";
    config.host = "pop.example.org";
    config.userName = "jo";
  }
  // The gate's answers for messages the batch made no records of: their reasons come from
  // the history.
  std::vector<DeleteAnswer> Ask(const std::vector<FetchedMessage>& messages) {
    std::vector<DeleteCandidate> candidates;
    for (size_t i = 0; i < messages.size(); ++i) candidates.push_back({i, &messages[i], nullptr});
    return MakeQuarantineBatchGate(app, config)(candidates);
  }

  testsupport::TempDir dir;
  store::AppState app;
  SessionConfig config;
  FetchedMessage fetched = testsupport::Pop3Reply(
      "+OK\r\nFrom: spam@example.com\r\nSubject: Win\r\nDate: Thu, 04 Mar 2004 10:11:12 "
      "+0100\r\n\r\nbody\r\n.\r\n");
};

TEST_F(QuarantineGateSaveTest, CopyCarriesTheReasonOfItsHistoryRecord) {
  // The record the batch made, and an older one of the same message that was kept.
  app.history.Append({"Thu, 04 Mar 2004", "spam@example.com", "Win", "", "x"});
  app.history.Append({"Thu, 04 Mar 2004", "spam@example.com", "Win", "23006", "x"});
  MessageSummary parsed;  // the body as the batch cut it
  parsed.Read(fetched);
  parsed.Parse();
  app.history.Append({parsed.Date(), parsed.Sender(), parsed.Subject(), "23004", parsed.Body()});

  std::vector<DeleteAnswer> answers = Ask({fetched});
  ASSERT_TRUE(answers[0].allowed) << answers[0].why;
  std::vector<store::QuarantineEntry> copies = store::QuarantineStore(dir.Path()).List();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].record.reason, "23004");
  EXPECT_EQ(copies[0].record.subject, "Win");
  EXPECT_EQ(copies[0].source.accountName, "Home");
  EXPECT_EQ(copies[0].source.user, "jo");
  EXPECT_NE(copies[0].file.find("-Home-23004-1.eml"), std::string::npos);
}

TEST_F(QuarantineGateSaveTest, RecordSavedBeforeTheDeletionPassIsFoundAllTheSame) {
  // The batch saves before the deletion pass, and the save lets its records go from
  // memory: the gate finds the reason among the records saved last.
  MessageSummary parsed;
  parsed.Read(fetched);
  parsed.Parse();
  app.history.Append({parsed.Date(), parsed.Sender(), parsed.Subject(), "23004", parsed.Body()});
  app.history.Append({parsed.Date(), parsed.Sender(), "other", "23006", parsed.Body()});
  store::HistoryStore::Save(app.PathOf(store::HistoryStore::kFileName), app.history);
  ASSERT_TRUE(app.history.Unsaved().empty());

  std::vector<DeleteAnswer> answers = Ask({fetched});  // candidates without their records
  ASSERT_TRUE(answers[0].allowed) << answers[0].why;
  std::vector<store::QuarantineEntry> copies = store::QuarantineStore(dir.Path()).List();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].record.reason, "23004");
}

TEST_F(QuarantineGateSaveTest, RefusesWhenTheCopyCannotBeWritten) {
  testsupport::WriteFile(dir.File("Quarantine"), "");
  const std::vector<DeleteAnswer> refused = Ask({fetched});
  EXPECT_FALSE(refused[0].allowed);
  const std::string& why = refused[0].why;
  EXPECT_NE(why.find("no copy for the quarantine"), std::string::npos) << why;
  EXPECT_NE(why.find("in the way"), std::string::npos) << why;

  FetchedMessage torn = testsupport::Pop3Reply("+OK\r\nSubject: half");
  std::vector<DeleteAnswer> answers = Ask({torn});
  EXPECT_FALSE(answers[0].allowed);
  EXPECT_NE(answers[0].why.find("incomplete"), std::string::npos) << answers[0].why;
}

}  // namespace
}  // namespace engine
