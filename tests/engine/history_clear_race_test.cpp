#include <gtest/gtest.h>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

// The person clears the history while the New User prompt waits, then answers Friend.
class ClearingPerson : public Person {
 public:
  explicit ClearingPerson(store::AppState& app) : app_(app) {}
  std::optional<Credentials> AskCredentials(const std::string&, const Credentials&) override {
    return std::nullopt;
  }
  NewSenderAnswer AskNewSender(const std::string&) override {
    store::HistoryStore::Clear(app_.PathOf(store::HistoryStore::kFileName), app_.history);
    return NewSenderAnswer::Friend;
  }
  void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}

 private:
  store::AppState& app_;
};

std::string Mail(const std::string& from, const std::string& subject) {
  return "+OK 100 octets\r\nFrom: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 04 Mar 2099 10:11:12 +0100\r\n\r\nhello\r\n.\r\n";
}

TEST(HistoryClearRaceTest, RepeatedRuleMarksOnlyTheRepeatedRecords) {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  store::AppState app;
  app.installPath = dir.Path();
  app.workingSettings.securityLevel = 2;
  app.workingSettings.mailLifeTimeDays = 100000;
  app.senders.Add(store::SenderList::Friends, "f", "x.com");
  ClearingPerson person(app);
  CycleState cycle;
  AppBatchProcessor batch(app, cycle, person);
  std::vector<FetchedMessage> messages = {testsupport::Pop3Reply(Mail("f@x.com", "same")),
                                          testsupport::Pop3Reply(Mail("n@y.com", "new")),
                                          testsupport::Pop3Reply(Mail("f@x.com", "same"))};
  batch.JudgeBatch({"Home", "pop", &engine::ProtocolForLetter('P'), 0}, messages);
  std::vector<store::HistoryRecord> records =
      store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].from, "n@y.com");
  EXPECT_EQ(records[0].reason, "");
  EXPECT_EQ(records[1].reason, "23009");
}

}  // namespace
}  // namespace engine
