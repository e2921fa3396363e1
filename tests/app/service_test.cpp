// `mailfilter service` against a private Dovecot: requests over the hidden window, the log
// on standard error, the pending new senders and their answers, and stops by signal at
// every point of a check.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "mailfilter/store/quarantine_store.h"
#include "tests/app/two_account_install.h"

namespace {

using testsupport::BackgroundProgram;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Mail(const std::string& from, const std::string& subject, const std::string& id,
                 const std::string& body) {
  return "From: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\nMessage-ID: <" + id + ">\r\n\r\n" + body +
         "\r\n";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Level Normal, new senders "Ask me", a friend and a blocked domain.
class ServiceTest : public TwoAccountInstall {
 protected:
  void SetUp() override {
    SetUpInstall("10003=1\r\n10005=0\r\n10008=2\r\n10009=100000\r\n");
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(install_ + "/Friend List.jov", "   *@friends.example\r\n");
    WriteFile(install_ + "/Blocked List.jov", "   *@spam.example\r\n");
  }

  std::unique_ptr<BackgroundProgram> StartService() {
    auto service = std::make_unique<BackgroundProgram>(testsupport::BuiltProgram("mailfilter"),
                                                       std::vector<std::string>{"service"}, env_);
    for (int i = 0; i < 500 && service->Running(); ++i) {
      if (service->Output().find("mailfilter: started") != std::string::npos) return service;
      ::usleep(20000);
    }
    ADD_FAILURE() << "the service did not start: " << service->Output();
    return service;
  }

  // Waits until the log holds lines mailbox lines in all.
  static bool WaitForLines(BackgroundProgram& service, size_t lines) {
    for (int i = 0; i < 3000 && service.Running(); ++i) {
      const std::string log = service.Output();
      if (Count(log, " (POP3): ") + Count(log, " (IMAP): ") >= lines) return true;
      ::usleep(20000);
    }
    return false;
  }
};

TEST_F(ServiceTest, ChecksOnRequestLogsEachMailboxAndKeepsNewSendersPending) {
  for (const char* user : {"alice", "bob"}) {
    server_->Deliver(user, Mail("ann@friends.example", "lunch", "1@x", "See you at noon."));
    server_->Deliver(user, Mail("deals@spam.example", "sale", "2@x", "Everything must go."));
    server_->Deliver(user, Mail("newbie@unknown.example", "hello", "3@x", "A first word."));
  }
  auto service = StartService();
  ASSERT_FALSE(HasFailure());
  auto now = Run({"check-now"});
  EXPECT_EQ(now.exitCode, 0) << now.err;
  ASSERT_TRUE(WaitForLines(*service, 2)) << service->Output();

  const std::string log = service->Output();
  EXPECT_NE(log.find("Pop box (POP3): 3 judged, 1 judged spam, 1 deleted"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Imap box (IMAP): 3 judged, 1 judged spam, 1 deleted"), std::string::npos)
      << log;
  for (const char* secret : {"secret", "pass word", "Everything must go", "noon", "first word"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
  // The spam went, with its copy; the friend and the new sender stayed.
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
  EXPECT_EQ(server_->Messages("bob").size(), 2u);
  EXPECT_EQ(store::QuarantineStore(install_).List().size(), 2u);

  auto pending = Run({"senders"});
  EXPECT_EQ(pending.exitCode, 0) << pending.err;
  EXPECT_NE(pending.out.find("newbie@unknown.example\t2 messages kept"), std::string::npos)
      << pending.out;
  // Who writes to the user is nobody else's business.
  EXPECT_EQ(std::filesystem::status(install_ + "/Pending Senders.db").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Friend: on the list at once, and the next check passes the sender without a question.
  auto answer = Run({"senders", "friend", "Newbie@unknown.example"});
  EXPECT_EQ(answer.exitCode, 0) << answer.err;
  EXPECT_NE(ReadFile(install_ + "/Friend List.jov").find("   newbie@unknown.example\r\n"),
            std::string::npos);
  EXPECT_NE(Run({"senders"}).out.find("No new sender waits"), std::string::npos);
  server_->Deliver("alice", Mail("newbie@unknown.example", "again", "4@x", "Second word."));
  EXPECT_EQ(Run({"check-now"}).exitCode, 0);
  ASSERT_TRUE(WaitForLines(*service, 4)) << service->Output();
  EXPECT_EQ(server_->Messages("alice").size(), 3u);
  EXPECT_NE(Run({"senders"}).out.find("No new sender waits"), std::string::npos);

  auto quit = Run({"quit"});
  EXPECT_EQ(quit.exitCode, 0) << quit.err;
  EXPECT_EQ(service->Wait(30000), 0) << service->Output();
}

TEST_F(ServiceTest, IgnoreLetsTheNextCheckDeleteTheKeptMailAndBlockAddsTheSender) {
  server_->Deliver("alice", Mail("one@unknown.example", "first", "1@y", "One."));
  server_->Deliver("alice", Mail("two@unknown.example", "second", "2@y", "Two."));
  auto service = StartService();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Run({"check-now"}).exitCode, 0);
  ASSERT_TRUE(WaitForLines(*service, 2)) << service->Output();
  ASSERT_EQ(server_->Messages("alice").size(), 2u);

  EXPECT_EQ(Run({"senders", "ignore", "one@unknown.example"}).exitCode, 0);
  EXPECT_EQ(Run({"senders", "block", "two@unknown.example"}).exitCode, 0);
  EXPECT_EQ(Run({"check-now"}).exitCode, 0);
  ASSERT_TRUE(WaitForLines(*service, 4)) << service->Output();
  EXPECT_TRUE(server_->Messages("alice").empty()) << service->Output();
  EXPECT_EQ(store::QuarantineStore(install_).List().size(), 2u);
  EXPECT_NE(ReadFile(install_ + "/Blocked List.jov").find("   two@unknown.example\r\n"),
            std::string::npos);
  // Ignore is not remembered: the sender's next mail waits for an answer again.
  EXPECT_NE(Run({"senders"}).out.find("No new sender waits"), std::string::npos);

  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30000), 0) << service->Output();
}

TEST_F(ServiceTest, SendersRefusesWhatDoesNotWaitAndBadUsage) {
  auto missing = Run({"senders", "friend", "nobody@nowhere.example"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("does not wait"), std::string::npos) << missing.err;
  EXPECT_EQ(Run({"senders", "maybe", "x@y.example"}).exitCode, 2);
  EXPECT_EQ(Run({"senders", "friend"}).exitCode, 2);
  EXPECT_EQ(Run({"service", "extra"}).exitCode, 2);
  EXPECT_EQ(Run({"check-now"}).exitCode, 1) << "no running filter to ask";
}

TEST_F(ServiceTest, AWrongPasswordIsLoggedAsAFailureWithoutThePassword) {
  WriteFile(install_ + "/JOVList.jov", "P|Pop box|127.0.0.1|alice|Wr0ngPass\r\n");
  auto service = StartService();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Run({"check-now"}).exitCode, 0);
  ASSERT_TRUE(WaitForLines(*service, 1)) << service->Output();
  const std::string log = service->Output();
  EXPECT_NE(log.find("Pop box (POP3): failed, login refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("Wr0ngPass"), std::string::npos) << log;
  service->Signal(SIGINT);
  EXPECT_EQ(service->Wait(30000), 0) << service->Output();
}

// SIGTERM and SIGINT at every point of a check: before the logins, during the fetches,
// in the batch and in the deletion passes. Whatever the moment, every message gone from
// the server has its quarantine copy, every message to keep is still there, and no
// message is left flagged \Deleted without its expunge (a pass cut between STORE and
// CLOSE).
TEST_F(ServiceTest, AStopSignalMidCheckNeverCutsADeletionPass) {
  constexpr int kSpam = 120, kFriends = 10;
  std::set<std::string> spamIds;
  bool stoppedMidCheck = false;
  size_t recordedDeletions = 0;
  const int delaysMs[] = {0, 5, 20, 50, 100, 200, 400, 800};
  for (size_t round = 0; round < std::size(delaysMs); ++round) {
    SCOPED_TRACE("stop after " + std::to_string(delaysMs[round]) + " ms");
    for (const char* user : {"alice", "bob"}) {
      for (int i = 0; i < kSpam; ++i) {
        std::string id = std::to_string(round);
        id.append(".").append(std::to_string(i)).append(".").append(user).append("@s");
        spamIds.insert(id);
        server_->Deliver(user, Mail("deals@spam.example", "sale " + id, id, "Buy."));
      }
      for (int i = 0; i < kFriends; ++i) {
        const std::string id = std::to_string(round) + "." + std::to_string(i) + "@f";
        server_->Deliver(user, Mail("ann@friends.example", "note " + id, id, "Hi."));
      }
    }
    auto service = StartService();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(Run({"check-now"}).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[round]));
    service->Signal(round % 2 ? SIGINT : SIGTERM);
    ASSERT_EQ(service->Wait(60000), 0) << service->Output();
    const std::string log = service->Output();
    if (log.find("ending after the check under way") != std::string::npos) stoppedMidCheck = true;

    for (const char* user : {"alice", "bob"}) {
      size_t friends = 0;
      for (const std::string& message : server_->Messages(user))
        if (message.find("From: ann@friends.example") != std::string::npos) ++friends;
      EXPECT_EQ(friends, (round + 1) * kFriends) << user << "\n" << log;
      for (const std::string& flags : server_->MessageFlags(user))
        EXPECT_EQ(flags.find('T'), std::string::npos) << user << " holds a \\Deleted flag";
    }
    std::set<std::string> onServer, copied;
    for (const char* user : {"alice", "bob"})
      for (const std::string& message : server_->Messages(user)) {
        size_t at = message.find("Message-ID: <");
        if (at != std::string::npos)
          onServer.insert(message.substr(at + 13, message.find('>', at) - at - 13));
      }
    store::QuarantineStore quarantine(install_);
    for (const store::QuarantineEntry& entry : quarantine.List()) {
      std::string text, why;
      ASSERT_TRUE(quarantine.ReadCopy(entry, &text, &why)) << why;
      size_t at = text.find("Message-ID: <");
      if (at != std::string::npos)
        copied.insert(text.substr(at + 13, text.find('>', at) - at - 13));
    }
    for (const std::string& id : spamIds)
      EXPECT_TRUE(onServer.count(id) || copied.count(id)) << id << " deleted without its copy";
    // What the history records as deleted is gone: a judged batch always finishes its pass.
    const std::string history = testsupport::FileExists(install_ + "/history.jov")
                                    ? ReadFile(install_ + "/history.jov")
                                    : std::string();
    const std::string marker = "|deals@spam.example|sale ";
    for (size_t at = history.find(marker); at != std::string::npos;
         at = history.find(marker, at + 1)) {
      const size_t from = at + marker.size();
      const std::string id = history.substr(from, history.find('|', from) - from);
      EXPECT_FALSE(onServer.count(id)) << id << " is recorded as deleted but still there";
      ++recordedDeletions;
    }
  }
  EXPECT_TRUE(stoppedMidCheck) << "no stop came while a check ran";
  EXPECT_GT(recordedDeletions, 0u) << "no check got as far as its deletion pass";
}

}  // namespace
