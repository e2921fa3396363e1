// A mailbox larger than a check holds in memory, against a real Dovecot: the texts past
// the session's budget go to its spool, the history's bodies past the batch's budget to
// the batch's, and the check comes out as one that held everything: the same verdicts,
// the same history file byte for byte, the same quarantine copies, the same mail left on
// the server. While it judges, the session holds no more texts than its budget, and the
// spool is a file of its owner's alone, without a name, gone once the check is over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testsupport::DovecotServer;

constexpr int kMessages = 180;
constexpr size_t kBodyBytes = 100 * 1024;

// A wanted mail from a friend, spam, a new sender's mail and copies of the spam before it
// (the repeated-mail rule), every one about 100 KB with lines that travel dot-stuffed.
std::string Message(int n) {
  const int kind = n % 4;
  const int copyOf = kind == 3 ? n - 2 : n;
  std::string from = "friend@friends.example", subject = "minutes " + std::to_string(n);
  if (kind == 1 || kind == 3) {
    from = "promo@offers.example";
    subject = "offer " + std::to_string(copyOf);
  } else if (kind == 2) {
    from = "person" + std::to_string(n) + "@new.example";
  }
  const std::string word = kind == 1 || kind == 3 ? "free money " : "agenda notes ";
  std::string body;
  for (int line = 0; body.size() < kBodyBytes; ++line)
    body += (line % 7 == 0 ? "." : "") + word + std::to_string(copyOf) + " " + word + "\r\n";
  return "From: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\nMessage-ID: <" + std::to_string(copyOf) +
         "@mail.example>\r\n\r\n" + body;
}

// What a session hands to its batch, looked at before the batch judges it.
struct Look {
  std::vector<uint8_t> verdicts;
  size_t messages = 0, spooled = 0;
  uint64_t heldTextBytes = 0;
  bool spoolPrivate = true;  // every spool file: 0600, this user's, no name
};

class LookingBatch : public BatchProcessor {
 public:
  LookingBatch(BatchProcessor& inner, Look* look) : inner_(inner), look_(look) {}

  BatchOutcome JudgeBatch(const BatchAccount& account,
                          const std::vector<FetchedMessage>& messages) override {
    for (const FetchedMessage& message : messages) See(&message);
    return Keep(inner_.JudgeBatch(account, messages));
  }
  std::optional<RememberedMailbox> Remembered(const BatchAccount& account) override {
    return inner_.Remembered(account);
  }
  BatchOutcome JudgeMailbox(const BatchAccount& account,
                            const std::vector<MailboxItem>& items) override {
    for (const MailboxItem& item : items)
      if (item.text) See(item.text);
    return Keep(inner_.JudgeMailbox(account, items));
  }

 private:
  void See(const FetchedMessage* message) {
    ++look_->messages;
    if (!message->spooled) {
      look_->heldTextBytes += message->text.size();
      return;
    }
    ++look_->spooled;
    struct stat st {};
    look_->spoolPrivate = look_->spoolPrivate && ::fstat(message->spooled.file->Fd(), &st) == 0 &&
                          (st.st_mode & 07777) == 0600 && st.st_uid == ::geteuid() &&
                          st.st_nlink == 0;
  }
  BatchOutcome Keep(BatchOutcome outcome) {
    look_->verdicts = outcome.verdicts;
    return outcome;
  }

  BatchProcessor& inner_;
  Look* look_;
};

// The descriptors of this process open on a file in folder (a spool shows as
// "folder/#123 (deleted)" or as its removed name).
std::vector<std::string> OpenIn(const std::string& folder) {
  std::vector<std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/", 0) == 0) open.push_back(target);
  }
  return open;
}

// One install folder and its check of one user's mailbox, spooling as shipped or, for the
// oracle, holding every text in memory.
struct Install {
  Install(bool spool, const std::string& user) : spool(spool), user(user) {
    app.installPath = dir.Path();
    app.texts.SetInstallPath(dir.Path());
    app.workingSettings.securityLevel = store::kNormal;
    app.workingSettings.newSenderAction = store::kAddToFriends;
    app.workingSettings.mailLifeTimeDays = 100000;
    app.spam = store::SpamTable::FromWordList({"free>10", "money>10"});
    app.senders.Add(store::SenderList::Friends, "friend", "friends.example");
  }

  void Check(char kind, const DovecotServer& server) {
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.accountName = "Home";
    config.host = "localhost";
    config.userName = user;
    config.password = "secret";
    config.port = kind == 'P' ? server.Pop3Port() : server.ImapPort();
    config.timeoutMs = 20000;
    BatchOptions options;
    options.spoolBodies = spool;
    auto judge = std::make_unique<AppBatchProcessor>(app, cycle, person, options);
    LookingBatch batch(*judge, &look);
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.beforeDeleteAll = MakeQuarantineBatchGate(app, config);
    if (spool) services.spoolFolder = dir.Path();
    auto session = MakeSession(config, services);
    testsupport::RunToEnd(*session);
    status = session->Status();
  }

  // Each copy's record and bytes, in the order they were saved.
  std::vector<std::pair<std::string, std::string>> Copies() const {
    store::QuarantineStore store(dir.Path());
    std::vector<std::pair<std::string, std::string>> copies;
    for (const store::QuarantineEntry& entry : store.List()) {
      std::string bytes;
      store.ReadCopy(entry, &bytes, nullptr);
      const store::HistoryRecord& r = entry.record;
      copies.push_back({r.date + "|" + r.from + "|" + r.subject + "|" + r.reason, bytes});
    }
    return copies;
  }
  std::string History() const {
    return testsupport::ReadFile(dir.File(store::HistoryStore::kFileName));
  }

  bool spool;
  std::string user;
  testsupport::TempDir dir;
  store::AppState app;
  testsupport::ScriptedPerson person;
  CycleState cycle;
  Look look;
  std::string status;
};

TEST(LargeMailboxSpoolTest, ChecksAsOneThatHeldEverythingAndLeavesNoSpool) {
  if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
  testsupport::TempDir home;
  testsupport::IsolateEnvironment(home.Path());
  std::string error;
  auto server = DovecotServer::Start({{"spooled", "secret"}, {"held", "secret"}}, &error);
  ASSERT_NE(server, nullptr) << error;
  std::vector<std::string> delivered;
  for (int n = 0; n < kMessages; ++n) delivered.push_back(Message(n));

  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    // On the heap: ThreadSanitizer takes a mutex at a stack address another test's mutex
    // had for the same one, and would see lock orders between tests that never meet.
    auto spooledInstall = std::make_unique<Install>(true, "spooled");
    auto heldInstall = std::make_unique<Install>(false, "held");
    Install& spooled = *spooledInstall;
    Install& held = *heldInstall;
    for (Install* install : {&spooled, &held}) {
      server->ClearMailbox(install->user);
      for (const std::string& message : delivered) server->Deliver(install->user, message);
    }
    const std::vector<std::string> onServer = server->Messages("spooled");
    spooled.Check(kind, *server);
    held.Check(kind, *server);

    // The mailbox was larger than the session holds: most texts went to the spool.
    ASSERT_EQ(spooled.look.messages, static_cast<size_t>(kMessages)) << spooled.status;
    EXPECT_GT(spooled.look.spooled, static_cast<size_t>(kMessages) / 2);
    EXPECT_LE(spooled.look.heldTextBytes, MailboxSession::kHeldTextBudget);
    EXPECT_TRUE(spooled.look.spoolPrivate);
    EXPECT_EQ(held.look.spooled, 0u);

    EXPECT_EQ(spooled.look.verdicts, held.look.verdicts);
    const size_t deleted = static_cast<size_t>(
        std::count(spooled.look.verdicts.begin(), spooled.look.verdicts.end(), kDelete));
    EXPECT_EQ(deleted, static_cast<size_t>(kMessages) / 2);  // the spam and its copies
    // Compared whole, not printed: a difference of megabytes would take gtest ages to show.
    EXPECT_EQ(spooled.History().size(), held.History().size());
    EXPECT_TRUE(spooled.History() == held.History());
    EXPECT_EQ(spooled.Copies().size(), held.Copies().size());
    EXPECT_TRUE(spooled.Copies() == held.Copies());
    EXPECT_TRUE(server->Messages("spooled") == server->Messages("held"));

    // Each deleted message is whole in the quarantine, byte for byte as the server held it.
    std::vector<std::string> kept = server->Messages("spooled");
    std::vector<std::string> copies;
    for (const auto& copy : spooled.Copies()) copies.push_back(copy.second);
    EXPECT_EQ(copies.size(), deleted);
    EXPECT_EQ(kept.size() + copies.size(), onServer.size());
    for (const std::string& copy : copies)
      EXPECT_TRUE(std::find(onServer.begin(), onServer.end(), copy) != onServer.end());

    // Nothing of the spools is left: no descriptor open on them, no name in the folder
    // beside the install folder's own files.
    EXPECT_EQ(OpenIn(spooled.dir.Path()), std::vector<std::string>{});
    for (const auto& entry : std::filesystem::directory_iterator(spooled.dir.Path()))
      EXPECT_EQ(entry.path().filename().string().rfind(".spool", 0), std::string::npos)
          << entry.path();
  }
}

}  // namespace
}  // namespace engine
