// `mailfilter quarantine` after a real check: list, restore and export of what it deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "tests/app/two_account_install.h"
#include "tests/support/scripted_peer.h"

namespace {

using testsupport::ReadFile;

const char kPopMail[] =
    "From: deals@spam.example\r\nSubject: sale\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "\r\n.Everything must go.\r\n";
const char kImapMail[] =
    "From: win@spam.example\r\nSubject: prize\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "\r\nYou won.\r\n";

// The two accounts at Very High, where every stranger is deleted; one check has put one
// copy of each in the quarantine.
class QuarantineCommandTest : public TwoAccountInstall {
 protected:
  void SetUp() override {
    SetUpInstall("10003=1\r\n10008=4\r\n10009=100000\r\n");
    if (IsSkipped() || HasFatalFailure()) return;
    server_->Deliver("alice", kPopMail);
    server_->Deliver("bob", kImapMail);
    auto check = Run({"check"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    ASSERT_TRUE(server_->Messages("alice").empty()) << check.out;
    ASSERT_TRUE(server_->Messages("bob").empty()) << check.out;
  }

  // The id of the copy whose listing line holds text.
  std::string IdOf(const std::string& listing, const std::string& text) {
    size_t at = listing.find(text);
    if (at == std::string::npos) return "";
    size_t start = listing.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return listing.substr(start, listing.find(' ', start) - start);
  }

  // After a restore of the "prize" copy: two checks keep it in bob's INBOX, and the history
  // holds only the record of its first deletion.
  void ExpectTheRestoredPrizeKeptByTwoChecks() {
    for (int check = 0; check < 2; ++check) {
      auto run = Run({"check"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::vector<std::string> back = server_->Messages("bob");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].find("Subject: prize"), std::string::npos);
    const std::string history = ReadFile(install_ + "/history.jov");
    size_t records = 0;
    for (size_t at = history.find("|prize|"); at != std::string::npos;
         at = history.find("|prize|", at + 1))
      ++records;
    EXPECT_EQ(records, 1u) << "only the first deletion is recorded";
  }
};

TEST_F(QuarantineCommandTest, ListShowsOneLinePerCopy) {
  auto list = Run({"quarantine", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  EXPECT_NE(list.out.find(" | Pop box | deals@spam.example | sale | "), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(" | Imap box | win@spam.example | prize | "), std::string::npos);
}

// A quarantine others could have changed is neither listed nor restored from.
TEST_F(QuarantineCommandTest, QuarantineOpenToOthersIsRefusedWithTheReason) {
  const std::string folder = install_ + "/Quarantine";
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"quarantine", "list"}, {"quarantine", "restore", "1"}}) {
    auto result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << args[1];
    EXPECT_EQ(result.out, "") << args[1];
    EXPECT_NE(result.err.find("the quarantine cannot be trusted (the folder " + folder +
                              " is open to other users)"),
              std::string::npos)
        << result.err;
  }
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(Run({"quarantine", "list"}).exitCode, 0);
}

TEST_F(QuarantineCommandTest, ListShowsSenderAndSubjectDecoded) {
  server_->Deliver("alice",
                   "From: =?ISO-8859-1?Q?Andr=E9?= <andre@spam.example>\r\n"
                   "Subject: Caf\xE9 =?UTF-8?Q?=E2=82=AC1?=\r\n"
                   "Date: Thu, 24 Dec 2026 08:00:00 +0000\r\n\r\nbonjour\r\n");
  auto check = Run({"check"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  auto list = Run({"quarantine", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find(" | Pop box | Andr\xC3\xA9 andre@spam.example | Caf\xC3\xA9 \xE2\x82\xAC"
                          "1 | "),
            std::string::npos)
      << list.out;
}

TEST_F(QuarantineCommandTest, RestoreAnImapCopyPutsItBackUnread) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "prize");
  ASSERT_FALSE(id.empty());
  auto restore = Run({"quarantine", "restore", id});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_NE(restore.out.find("back in the INBOX of Imap box"), std::string::npos);
  std::vector<std::string> back = server_->Messages("bob");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NE(back[0].find("Subject: prize"), std::string::npos);
  EXPECT_EQ(server_->MessageFlags("bob"), std::vector<std::string>{""});
}

// A copy put back once is not appended a second time; the server's APPENDUID names the
// message put back, which is remembered as the person's correction.
TEST_F(QuarantineCommandTest, SecondRestoreOfACopyAppendsNothing) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "prize");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(Run({"quarantine", "restore", id}).exitCode, 0);
  auto again = Run({"quarantine", "restore", id});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("before; nothing appended"), std::string::npos) << again.out;
  EXPECT_EQ(server_->Messages("bob").size(), 1u);

  store::JudgedMailStore judged(install_);
  size_t imapMailboxes = 0;
  for (const std::string& account : judged.Accounts())
    imapMailboxes += account.rfind("imap:bob@", 0) == 0;
  EXPECT_EQ(imapMailboxes, 1u);
}

// The restore is the person's correction: the checks after it keep the message put back,
// as long as no rule changed since deletes it for another reason; remembered as kept, it
// is recorded in the history no more.
TEST_F(QuarantineCommandTest, RestoredMessageSurvivesTheNextChecks) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "prize");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(Run({"quarantine", "restore", id}).exitCode, 0);
  ExpectTheRestoredPrizeKeptByTwoChecks();
}

// A server without UIDPLUS names no UID for what it appended: the restore finds the
// message among the INBOX's new mail, remembers it as the person's correction, and the
// checks after it keep it; a second restore appends nothing.
class QuarantineWithoutUidPlusTest : public QuarantineCommandTest {
 protected:
  void SetUp() override {
    withoutUidPlus_ = true;
    QuarantineCommandTest::SetUp();
  }
};

TEST_F(QuarantineWithoutUidPlusTest, RestoredMessageIsFoundAndSurvivesTheNextChecks) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "prize");
  ASSERT_FALSE(id.empty());
  auto restore = Run({"quarantine", "restore", id});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(restore.out, "copy " + id + " is back in the INBOX of Imap box\n");
  EXPECT_EQ(relay_->AppendUidsHidden(), 1) << "the server's own APPENDUID did not reach it";
  ExpectTheRestoredPrizeKeptByTwoChecks();
  if (HasFatalFailure()) return;

  auto again = Run({"quarantine", "restore", id});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("before; nothing appended"), std::string::npos) << again.out;
  EXPECT_EQ(server_->Messages("bob").size(), 1u);
}

// A server without UIDPLUS whose INBOX shows no new message after the APPEND: the copy is
// put back, but the restore says it could not be remembered as kept; a second restore
// appends nothing all the same.
TEST_F(QuarantineCommandTest, RestoreThatCannotNameTheMessageSaysSo) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "prize");
  ASSERT_FALSE(id.empty());
  store::QuarantineStore quarantine(install_);
  std::optional<store::QuarantineEntry> entry = quarantine.Find(std::stoull(id));
  ASSERT_TRUE(entry);
  std::string copy, why;
  ASSERT_TRUE(quarantine.ReadCopy(*entry, &copy, &why)) << why;
  using namespace testsupport;
  ScriptedPeer peer(
      {Send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), ExpectPrefix("a001 LOGIN "),
       Send("a001 OK Logged in\r\n"), Expect("a006 CAPABILITY\r\n"),
       Send("* CAPABILITY IMAP4rev1\r\na006 OK done\r\n"), Expect("A142 EXAMINE INBOX\r\n"),
       Send("* 0 EXISTS\r\n* OK [UIDVALIDITY 77] UIDs valid\r\n"
            "* OK [UIDNEXT 5] Predicted next UID\r\nA142 OK [READ-ONLY] done\r\n"),
       Expect("a005 APPEND INBOX () {" + std::to_string(copy.size()) + "}\r\n"),
       Send("+ go ahead\r\n"), Expect(copy + "\r\n"),
       Send("* 1 EXISTS\r\na005 OK Append completed\r\n"), ExpectPrefix("A143 UID SEARCH UID 5:*"),
       Send("* SEARCH\r\nA143 OK Search completed\r\n"), Expect("a004 LOGOUT\r\n"),
       Send("* BYE\r\na004 OK Logout completed\r\n")});
  std::string settings = ReadFile(install_ + "/Settings.ini");
  const std::string imapLine = "10002=" + std::to_string(server_->ImapPort());
  ASSERT_NE(settings.find(imapLine), std::string::npos);
  settings.replace(settings.find(imapLine), imapLine.size(),
                   "10002=" + std::to_string(peer.Port()));
  testsupport::WriteFile(install_ + "/Settings.ini", settings);

  auto restore = Run({"quarantine", "restore", id});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front();
  EXPECT_EQ(restore.out,
            "copy " + id +
                " is back in the INBOX of Imap box\nit could not be remembered as kept (no new "
                "message of the INBOX is the one put back): the next check judges it anew and "
                "may delete it again\n");
  for (const std::string& account : store::JudgedMailStore(install_).Accounts())
    EXPECT_TRUE(store::JudgedMailStore(install_).Mailbox({account, "77"}).empty()) << account;

  auto again = Run({"quarantine", "restore", id});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("before; nothing appended"), std::string::npos) << again.out;
  EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(QuarantineCommandTest, PopCopyIsExportedNotRestored) {
  const std::string id = IdOf(Run({"quarantine", "list"}).out, "sale");
  ASSERT_FALSE(id.empty());
  auto restore = Run({"quarantine", "restore", id});
  EXPECT_NE(restore.exitCode, 0);
  EXPECT_NE(restore.err.find("cannot take a message back"), std::string::npos) << restore.err;
  EXPECT_NE(restore.err.find("mailfilter quarantine export " + id), std::string::npos);
  EXPECT_TRUE(server_->Messages("alice").empty());

  auto exported = Run({"quarantine", "export", id, dir_.File("sale.eml")});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(ReadFile(dir_.File("sale.eml")), kPopMail);
}

TEST_F(QuarantineCommandTest, ErrorsAreOneLineAndNonZero) {
  const std::vector<std::vector<std::string>> cases = {
      {"quarantine", "restore", "99"},
      {"quarantine", "restore", "abc"},
      {"quarantine", "export", "99", dir_.File("x.eml")},
      {"quarantine", "export", IdOf(Run({"quarantine", "list"}).out, "sale"),
       dir_.File("no/such/folder/x.eml")},
      {"quarantine", "unknown"},
  };
  for (const auto& args : cases) {
    auto result = Run(args);
    EXPECT_NE(result.exitCode, 0) << args[2];
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST_F(QuarantineCommandTest, RefusesWithoutTheSettingsFile) {
  std::filesystem::remove(install_ + "/Settings.ini");
  auto list = Run({"quarantine", "list"});
  EXPECT_NE(list.exitCode, 0);
  EXPECT_NE(list.err.find("some data files have been corrupted"), std::string::npos) << list.err;
}

}  // namespace
