// Many sessions at once, as a check cycle over many accounts runs them: every batch under
// the engine lock appending to the shared history and saving it, IMAP keep-alives ticking
// while a batch holds the lock, and a window thread reading the status, the history and
// the settings all the while. Built with ThreadSanitizer (scripts/test) this shows the
// sharing is sound; in any build it shows nothing is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mailfilter/engine/cycle_state.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/history_store.h"
#include "tests/reliability/model_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace reliability {
namespace {

// Judges by "X-Verdict" as VerdictBatch does, but as the real batch processing shares
// state: under the engine lock, appending to AppState's history and saving it per message.
class LockedHistoryBatch : public engine::BatchProcessor {
 public:
  LockedHistoryBatch(store::AppState& app, engine::CycleState& cycle) : app_(app), cycle_(cycle) {}
  engine::BatchOutcome JudgeBatch(const engine::BatchAccount& account,
                                  const std::vector<engine::FetchedMessage>& messages) override {
    std::lock_guard lock(cycle_.engineLock);
    std::vector<uint8_t> verdicts;
    for (const engine::FetchedMessage& message : messages) {
      bool spam = message.text.find("X-Verdict: delete") != std::string::npos;
      verdicts.push_back(spam ? engine::kDelete : engine::kKeep);
      app_.history.Append({"Thu, 04 Mar 2004", account.accountName, "subject", spam ? "23004" : "",
                           message.text.substr(0, 40)});
      store::HistoryStore::Save(app_.PathOf(store::HistoryStore::kFileName), app_.history);
    }
    // Long enough for the keep-alive of the IMAP sessions waiting behind the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return {verdicts, {}};
  }

 private:
  store::AppState& app_;
  engine::CycleState& cycle_;
};

TEST(ThreadCheckTest, ManySessionsShareTheLockTheHistoryAndTheStatus) {
  testsupport::TempDir temp;
  testsupport::IsolateEnvironment(temp.Path());
  store::AppState app;
  app.installPath = temp.Path();
  engine::CycleState cycle;
  LockedHistoryBatch batch(app, cycle);
  testsupport::ScriptedPerson person;

  constexpr int kSessions = 8;
  std::vector<std::unique_ptr<ModelServer>> servers;
  std::vector<std::unique_ptr<engine::MailboxSession>> sessions;
  for (int i = 0; i < kSessions; ++i) {
    const char kind = i % 2 ? 'I' : 'P';
    servers.push_back(std::make_unique<ModelServer>(kind, ThreeMessages()));
    engine::SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.accountName = "Account " + std::to_string(i);
    config.accountIndex = i;
    config.host = "127.0.0.1";
    config.port = servers.back()->Port();
    config.userName = "bob";
    config.password = "secret";
    config.timeoutMs = 5000;
    config.keepAlivePeriodMs = 5;
    engine::SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.app = &app;
    sessions.push_back(engine::MakeSession(config, services));
  }

  std::atomic<bool> stop{false};
  size_t seen = 0;
  std::thread window([&] {
    while (!stop) {
      seen += app.Status().size() + app.history.Unsaved().size() + app.history.Size();
      seen += static_cast<size_t>(app.Settings().securityLevel);
    }
  });
  {
    // The check cycle starts every session while it holds the lock.
    std::lock_guard lock(cycle.engineLock);
    for (auto& session : sessions) {
      ASSERT_TRUE(session->Connect());
      session->StartStep();
    }
  }
  for (auto& session : sessions) session->WaitUntilFinished();
  stop = true;
  window.join();

  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(servers[i]->WaitDone());
    EXPECT_EQ(servers[i]->Deleted(), kSpamNumbers);
  }
  // Each IMAP batch holds the lock three times the keep-alive period.
  int noops = 0;
  for (const auto& server : servers)
    for (const std::string& exchange : server->Exchanges()) noops += exchange == "NOOP" ? 1 : 0;
  EXPECT_GT(noops, 0);
  EXPECT_EQ(app.history.Size(), 3u * kSessions);
  EXPECT_EQ(store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), {}).size(),
            3u * kSessions);
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace reliability
