// `mailfilter check` twice over unchanged mailboxes of both protocols on Dovecot: the
// second check records nothing, and with remembering turned off it records every message
// again, as before.
#include <gtest/gtest.h>

#include <filesystem>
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

// The message reader's library is opened with the first download, not at start-up: with
// it unloadable (a file of its name that is no library, found first), a check of mail
// that is all remembered runs as ever, and a mailbox with a new message says what is
// missing and is left as it was, its message neither judged nor deleted.
TEST_F(RememberedCheckTest, WithoutTheMimeLibraryOnlyAMailboxWithNewMailFails) {
  Deliver("");
  if (IsSkipped() || HasFatalFailure()) return;
  Check();
  const std::string first = History();
  const std::string libraries = dir_.File("broken-libraries");
  std::filesystem::create_directory(libraries);
  testsupport::WriteFile(libraries + "/libgmime-3.0.so.0", "not a library\n");
  env_["LD_LIBRARY_PATH"] = libraries;
  Check();
  EXPECT_EQ(History(), first);

  server_->Deliver("alice", "From: new@example.org\r\nSubject: news\r\n\r\nHello.\r\n");
  auto run = Run({"check"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Pop box (POP3): 0 judged, 0 judged spam; the MIME library is missing: "
                         "libgmime-3.0.so.0 could not be loaded"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Imap box (IMAP): 2 judged, 0 judged spam"), std::string::npos) << run.out;
  EXPECT_EQ(History(), first);
  EXPECT_EQ(server_->Messages("alice").size(), 3u);
}

}  // namespace
