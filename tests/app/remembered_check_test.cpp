// `mailfilter check` twice over unchanged mailboxes of both protocols on Dovecot: the
// second check records nothing, and with remembering turned off it records every message
// again, as before.
#include <gtest/gtest.h>

#include <string>

#include "mailfilter/store/judged_mail_store.h"
#include "tests/app/two_account_install.h"

namespace {

using testsupport::ReadFile;

const char kMail[] =
    "From: ann@example.org\r\nSubject: lunch\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "\r\nSee you at noon.\r\n";

class RememberedCheckTest : public TwoAccountInstall {
 protected:
  // Low, new senders made friends, a life time nothing reaches: every message is kept.
  void Deliver(const std::string& settingsTail) {
    SetUpInstall("10003=1\r\n10005=1\r\n10008=1\r\n10009=100000\r\n" + settingsTail);
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* user : {"alice", "bob"}) {
      server_->Deliver(user, kMail);
      server_->Deliver(user, std::string(kMail) + "P.S.\r\n");
    }
  }
  std::string History() const { return ReadFile(install_ + "/history.jov"); }
  size_t Records() const {
    const std::string history = History();
    size_t count = 0;
    for (size_t at = history.find("|lunch|"); at != std::string::npos;
         at = history.find("|lunch|", at + 1))
      ++count;
    return count;
  }
  void Check() {
    auto run = Run({"check"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
};

TEST_F(RememberedCheckTest, SecondCheckOfUnchangedMailboxesRecordsNothing) {
  Deliver("");
  if (IsSkipped() || HasFatalFailure()) return;
  Check();
  const std::string first = History();
  EXPECT_EQ(Records(), 4u);
  Check();
  EXPECT_EQ(History(), first);
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
  EXPECT_EQ(server_->Messages("bob").size(), 2u);
  EXPECT_EQ(store::JudgedMailStore(install_).Accounts().size(), 2u);
}

TEST_F(RememberedCheckTest, TurnedOffEveryCheckRecordsEverythingAgain) {
  Deliver("10015=0\r\n");
  if (IsSkipped() || HasFatalFailure()) return;
  Check();
  EXPECT_EQ(Records(), 4u);
  Check();
  EXPECT_EQ(Records(), 8u);
  EXPECT_TRUE(store::JudgedMailStore(install_).Accounts().empty());
}

}  // namespace
