#include "mailfilter/engine/check_cycle.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/store/judged_mail_store.h"
#include "tests/engine/answering_person.h"
#include "tests/engine/level_mailbox.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::DovecotServer;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class RecordingTimers : public engine::TimerControl {
 public:
  void Arm(int id, int ms) override {
    calls.push_back("arm " + std::to_string(id) + " " + std::to_string(ms));
  }
  void Kill(int id) override { calls.push_back("kill " + std::to_string(id)); }
  std::vector<std::string> calls;
};

class NoBatch : public engine::BatchProcessor {
 public:
  engine::BatchOutcome JudgeBatch(const engine::BatchAccount&,
                                  const std::vector<engine::FetchedMessage>& m) override {
    return {std::vector<uint8_t>(m.size(), engine::kKeep), {}};
  }
};

struct Fixture {
  TempDir dir;
  store::AppState app;
  engine::CycleState state;
  engine::AnsweringPerson person;
  NoBatch batch;
  Fixture() { app.installPath = dir.Path(); }
};

TEST(CheckCycleTimers, ManualCheckPostponesTheTimerAndRetryRearmsIt) {
  Fixture f;
  f.app.workingSettings.checkIntervalMinutes = 7;
  engine::CheckCycle cycle(f.app, f.state, f.person, f.batch);
  RecordingTimers timers;

  cycle.ArmCheckTimer(timers);
  f.state.manualCheckRunning = true;
  cycle.OnMainTimer(engine::kCheckTimerId, timers);
  EXPECT_FALSE(f.state.checkRequested) << "no cycle starts while a manual one sets up";
  cycle.OnMainTimer(engine::kRetryTimerId, timers);
  EXPECT_EQ(timers.calls, (std::vector<std::string>{"arm 8003 420000", "arm 8005 300000",
                                                    "kill 8003", "arm 8003 420000", "kill 8005"}));
}

TEST(CheckCycleTimers, TimerTickStartsACycleThatEndsWithItsFlagsCleared) {
  Fixture f;
  engine::CheckCycle cycle(f.app, f.state, f.person, f.batch);
  RecordingTimers timers;
  cycle.OnMainTimer(engine::kCheckTimerId, timers);
  cycle.WaitUntilIdle();
  EXPECT_TRUE(f.state.checkRequested);
  EXPECT_FALSE(f.state.cycleBusy);
  EXPECT_FALSE(f.state.manualCheckRunning);
  EXPECT_TRUE(cycle.LastReports().empty());
  EXPECT_TRUE(timers.calls.empty());
}

TEST(CheckCycleTimers, ABusyCycleMakesASecondWorkerReturnAtOnce) {
  Fixture f;
  WriteFile(f.dir.File("JOVList.jov"), "P|dead|127.0.0.2|u|p\r\n");
  engine::CheckCycle cycle(f.app, f.state, f.person, f.batch);
  f.state.checkRequested = true;
  f.state.cycleBusy = true;
  cycle.RunCheckCycle();
  EXPECT_TRUE(cycle.LastReports().empty());
  EXPECT_TRUE(f.state.cycleBusy);
}

// A cycle forgets what was remembered of mailboxes no account line names any more: a
// deleted account, or one changed to another user or server.
TEST(CheckCycleTimers, CycleForgetsRememberedMailboxesOfAccountsNoLongerThere) {
  Fixture f;
  WriteFile(f.dir.File("JOVList.jov"), "P|dead|127.0.0.2|u|p\r\n");
  store::JudgedMailStore remembered(f.dir.Path());
  store::JudgedMail mail;
  mail.uid = "1";
  ASSERT_TRUE(remembered.SaveMailbox({"pop3:u@127.0.0.2", ""}, {mail}));
  ASSERT_TRUE(remembered.SaveMailbox({"pop3:old@127.0.0.2", ""}, {mail}));
  ASSERT_TRUE(remembered.SaveMailbox({"imap:u@127.0.0.2", "9"}, {mail}));
  engine::CheckCycle cycle(f.app, f.state, f.person, f.batch);
  f.state.checkRequested = true;
  cycle.RunCheckCycle();
  cycle.WaitUntilIdle();
  EXPECT_EQ(remembered.Accounts(), (std::vector<std::string>{"pop3:u@127.0.0.2"}));
}

using testmail::kMailbox;
using testmail::Mail;
using testmail::Today;

struct LevelCase {
  int level;
  std::vector<std::string> reasons;  // per message; empty: kept
};

class CheckCycleOnDovecot : public ::testing::TestWithParam<LevelCase> {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::DovecotAvailable()) return;
    std::string error;
    server_ = DovecotServer::Start({{"user", "secret"}, {"other", "pw2"}}, &error).release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "dovecot is not installed";
    server_->ClearMailbox("user");
    server_->ClearMailbox("other");
  }
  static DovecotServer* server_;
};
DovecotServer* CheckCycleOnDovecot::server_ = nullptr;

void Configure(store::AppState& app, int level, int pop3Port) {
  app.workingSettings.pop3Port = pop3Port;
  testmail::ConfigureRules(app, level);
}

std::string ExpectedHistory(const std::vector<std::string>& reasons) {
  std::string bytes;
  for (size_t i = 0; i < kMailbox.size(); ++i) {
    const Mail& m = kMailbox[i];
    std::string text = m.Text(static_cast<int>(i + 1));
    std::string body = text.substr(text.find("Message-ID:")) + ".\r\n";
    bytes += Today().substr(0, 16) + "|" + m.from + "|" + m.subject + "|" + reasons[i] +
             "|||-*-*-||" + body + " >>==<JOVENDMSG>==<<\r\n";
  }
  return bytes;
}

TEST_P(CheckCycleOnDovecot, FiltersAPop3MailboxAtEachLevel) {
  const LevelCase& c = GetParam();
  for (size_t i = 0; i < kMailbox.size(); ++i)
    server_->Deliver("user", kMailbox[i].Text(static_cast<int>(i + 1)));
  Fixture f;
  Configure(f.app, c.level, server_->Pop3Port());
  WriteFile(f.dir.File("JOVList.jov"), "P|Mine|127.0.0.1|user|secret\r\n");
  engine::AppBatchProcessor batch(f.app, f.state, f.person);
  engine::CheckCycle cycle(f.app, f.state, f.person, batch);
  cycle.StartCheck(true);
  cycle.WaitUntilIdle();

  EXPECT_EQ(ReadFile(f.dir.File("history.jov")), ExpectedHistory(c.reasons));
  std::vector<std::string> left, expectedLeft;
  for (const std::string& raw : server_->Messages("user")) {
    size_t s = raw.find("Subject: ");
    left.push_back(raw.substr(s + 9, raw.find('\r', s) - s - 9));
  }
  for (size_t i = 0; i < kMailbox.size(); ++i)
    if (c.reasons[i].empty()) expectedLeft.push_back(kMailbox[i].subject);
  EXPECT_EQ(left, expectedLeft);
  EXPECT_TRUE(f.person.questions.empty());
  ASSERT_EQ(cycle.LastReports().size(), 1u);
  EXPECT_EQ(cycle.LastReports()[0].accountName, "Mine");
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CheckCycleOnDovecot,
    ::testing::Values(LevelCase{4, {"", "23003", "23006", "", "23004", "23006", "23006"}},
                      LevelCase{3, {"", "23003", "23006", "23008", "", "23006", "23006"}},
                      LevelCase{2, {"", "23003", "", "23008", "", "23006", "23006"}},
                      LevelCase{1, {"", "23003", "", "23008", "", "23006", ""}},
                      LevelCase{0, {"", "23003", "", "", "", "", ""}}),
    [](const auto& info) { return "Level" + std::to_string(info.param.level); });

TEST_F(CheckCycleOnDovecot, AnUnreachableAccountDoesNotStopTheOnesAfterIt) {
  server_->Deliver("user", kMailbox[1].Text(2));
  server_->Deliver("other", kMailbox[1].Text(2));
  Fixture f;
  Configure(f.app, store::kNormal, server_->Pop3Port());
  WriteFile(f.dir.File("JOVList.jov"),
            "P|First|127.0.0.1|user|secret\r\nP|Dead|127.0.0.2|user|secret\r\n"
            "P|Third|127.0.0.1|other|pw2\r\n");
  engine::AppBatchProcessor batch(f.app, f.state, f.person);
  engine::CheckCycle cycle(f.app, f.state, f.person, batch);
  cycle.StartCheck(false);
  cycle.WaitUntilIdle();

  EXPECT_TRUE(server_->Messages("user").empty());
  EXPECT_TRUE(server_->Messages("other").empty());
  std::vector<std::string> names;
  for (const auto& r : cycle.LastReports()) {
    names.push_back(r.accountName);
    if (r.accountName == "Dead") {
      EXPECT_EQ(r.status.substr(0, 16), "Connection Error");
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Dead", "First", "Third"}));
}

TEST_F(CheckCycleOnDovecot, AnEmptyMailboxAndAWrongPasswordEndTheirSessionsCleanly) {
  Fixture f;
  Configure(f.app, store::kNormal, server_->Pop3Port());
  server_->Deliver("other", kMailbox[1].Text(2));
  WriteFile(f.dir.File("JOVList.jov"),
            "P|Empty|127.0.0.1|user|secret\r\nP|Wrong|127.0.0.1|other|nope\r\n");
  engine::AppBatchProcessor batch(f.app, f.state, f.person);
  engine::CheckCycle cycle(f.app, f.state, f.person, batch);
  cycle.StartCheck(false);
  cycle.WaitUntilIdle();

  for (const auto& r : cycle.LastReports()) {
    if (r.accountName == "Empty") {
      EXPECT_EQ(r.status, "No new mails");
    }
  }
  EXPECT_EQ(server_->Messages("other").size(), 1u) << "nothing judged without a login";
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("history.jov")));
}

}  // namespace
