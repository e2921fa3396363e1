#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/app/two_account_install.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const char kFriendMail[] =
    "From: ann@friends.example\r\nSubject: lunch\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "Message-ID: <1@x.example>\r\n\r\nSee you at noon.\r\n";
const char kBlockedMail[] =
    "From: deals@spam.example\r\nSubject: sale\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n"
    "Message-ID: <2@x.example>\r\n\r\nEverything must go.\r\n";

// The two accounts with a friend and a blocked domain, at level Normal.
class CheckCommandTest : public TwoAccountInstall {
 protected:
  void SetUp() override {
    SetUpInstall("10003=1\r\n10005=1\r\n10008=2\r\n10009=100000\r\n");
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(install_ + "/Friend List.jov", "   ann@friends.example\r\n");
    WriteFile(install_ + "/Blocked List.jov", "   *@spam.example\r\n");
    for (const char* user : {"alice", "bob"}) {
      server_->Deliver(user, kFriendMail);
      server_->Deliver(user, kBlockedMail);
    }
  }
};

TEST_F(CheckCommandTest, DryRunJudgesEveryMessageAndChangesNothing) {
  auto result = Run({"check", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Pop box | ann@friends.example | lunch | keep"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Pop box | deals@spam.example | sale | delete"), std::string::npos);
  EXPECT_NE(result.out.find("Imap box | deals@spam.example | sale | delete"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(install_ + "/history.jov"));
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
  EXPECT_EQ(server_->Messages("bob").size(), 2u);
}

// Advertising from a friend, all of it encoded: base64 text, an RFC 2047 subject and an
// undeclared Latin-1 display name. The dry run shows sender and subject decoded and
// deletes it for its spam words; with the decoded reading turned off in Settings.ini
// the literal reading keeps it.
TEST_F(CheckCommandTest, DryRunShowsDecodedHeadersAndJudgesTheDecodedText) {
  server_->Deliver("alice",
                   "From: Ren\xE9 <ann@friends.example>\r\n"
                   "Subject: =?UTF-8?B?R3LDvMOfZSDigqwgY2FzaW5v?=\r\n"
                   "Date: Thu, 24 Dec 2026 08:00:00 +0000\r\nMessage-ID: <3@x.example>\r\n"
                   "MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                   "Y2FzaW5vIGNhc2lubyBjYXNpbm8gY2FzaW5v\r\n");
  const std::string settings = ReadFile(install_ + "/Settings.ini");
  WriteFile(install_ + "/Settings.ini", settings +
                                            "[SPAMWORD]\r\nWCount=2\r\nW1=casino>10\r\n"
                                            "W2=lottery>10\r\n");
  auto result = Run({"check", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Pop box | Ren\xC3\xA9 ann@friends.example | Gr\xC3\xBC\xC3\x9F"
                            "e "
                            "\xE2\x82\xAC casino | delete"),
            std::string::npos)
      << result.out;

  WriteFile(install_ + "/Settings.ini", settings +
                                            "10013=0\r\n[SPAMWORD]\r\nWCount=2\r\n"
                                            "W1=casino>10\r\nW2=lottery>10\r\n");
  result = Run({"check", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("casino | keep"), std::string::npos) << result.out;
}

TEST_F(CheckCommandTest, CheckDeletesTheSpamOfBothKindsAndRecordsEveryVerdict) {
  auto result = Run({"check"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Pop box (POP3): 2 judged, 1 judged spam"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Imap box (IMAP): 2 judged, 1 judged spam"), std::string::npos)
      << result.out;
  ASSERT_EQ(server_->Messages("alice").size(), 1u);
  ASSERT_EQ(server_->Messages("bob").size(), 1u);
  EXPECT_NE(server_->Messages("bob")[0].find("Subject: lunch"), std::string::npos);
  std::string history = ReadFile(install_ + "/history.jov");
  size_t records = 0;
  for (size_t at = history.find("JOVENDMSG"); at != std::string::npos;
       at = history.find("JOVENDMSG", at + 1))
    ++records;
  EXPECT_EQ(records, 4u);
  EXPECT_NE(history.find("|deals@spam.example|sale|23003|||-*-*-||"), std::string::npos);
}

// The same check inside TLS: from the first byte, and after STARTTLS on the plain ports,
// with the server's certificate verified against the test authority.
TEST_F(CheckCommandTest, ChecksOverTlsAndStartTlsWithAVerifiedCertificate) {
  env_["SSL_CERT_FILE"] = server_->CaFile();
  WriteFile(install_ + "/JOVList.jov",
            "P|Pop box|localhost|alice|secret\r\nI|Imap box|localhost|bob|pass word\r\n");
  auto settings = [&](int pop3, int imap) {
    WriteFile(install_ + "/Settings.ini",
              "[SETTINGS]\r\n10001=" + std::to_string(pop3) + "\r\n10002=" + std::to_string(imap) +
                  "\r\n10003=1\r\n10005=1\r\n10008=2\r\n10009=100000\r\n");
  };
  settings(server_->Pop3sPort(), server_->ImapsPort());
  auto tls = Run({"check", "--security", "tls"});
  ASSERT_EQ(tls.exitCode, 0) << tls.err;
  EXPECT_NE(tls.out.find("Pop box (POP3): 2 judged, 1 judged spam"), std::string::npos) << tls.out;
  EXPECT_NE(tls.out.find("Imap box (IMAP): 2 judged, 1 judged spam"), std::string::npos) << tls.out;
  EXPECT_EQ(server_->Messages("alice").size(), 1u);
  EXPECT_EQ(server_->Messages("bob").size(), 1u);
  EXPECT_NE(server_->LogText().find("user=<alice>"), std::string::npos) << "logins are logged";

  for (const char* user : {"alice", "bob"}) server_->Deliver(user, kBlockedMail);
  settings(server_->Pop3Port(), server_->ImapPort());
  auto starttls = Run({"check", "--security", "starttls"});
  ASSERT_EQ(starttls.exitCode, 0) << starttls.err;
  EXPECT_EQ(server_->Messages("alice").size(), 1u) << starttls.out;
  EXPECT_EQ(server_->Messages("bob").size(), 1u) << starttls.out;
}

TEST_F(CheckCommandTest, AnUntrustedCertificateStopsTheSessionBeforeAnyCredential) {
  env_["SSL_CERT_FILE"] = dir_.File("no-such-ca.pem");
  WriteFile(install_ + "/Settings.ini",
            "[SETTINGS]\r\n10001=" + std::to_string(server_->Pop3sPort()) + "\r\n10002=" +
                std::to_string(server_->ImapsPort()) + "\r\n10003=1\r\n10008=2\r\n10010=2\r\n");
  auto result = Run({"check"});
  EXPECT_EQ(result.exitCode, 1) << "no mailbox was checked: " << result.err;
  EXPECT_NE(result.out.find("Pop box (POP3): Connection Error"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("not trusted"), std::string::npos) << result.out;
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
  EXPECT_EQ(server_->LogText().find("user=<alice>"), std::string::npos) << "no login happened";
}

TEST_F(CheckCommandTest, RefusesWithoutSettingsFileAndTouchesNothing) {
  std::filesystem::remove(install_ + "/Settings.ini");
  auto result = Run({"check"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Sorry. some data files have been corrupted"), std::string::npos)
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(install_ + "/history.jov"));
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
}

TEST_F(CheckCommandTest, RefusesWhileAnotherFilterHoldsTheInstallFolder) {
  int fd = ::open((install_ + "/.mailfilter.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto result = Run({"check"});
  ::close(fd);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("running"), std::string::npos) << result.err;
  EXPECT_EQ(server_->Messages("alice").size(), 2u);
}

// One mailbox that cannot be checked makes the status 1, whatever the other did; the
// mailbox that could be checked is still filtered.
TEST_F(CheckCommandTest, AnyMailboxThatFailsMakesTheStatusOne) {
  struct Case {
    const char* name;
    std::string accounts;
  };
  const Case cases[] = {
      {"wrong password",
       "P|Pop box|127.0.0.1|alice|wrong\r\nI|Imap box|127.0.0.1|bob|pass word\r\n"},
      {"wrong IMAP password",
       "P|Pop box|127.0.0.1|alice|secret\r\nI|Imap box|127.0.0.1|bob|not it\r\n"},
      // The server listens on 127.0.0.1 only: nothing answers on 127.0.0.2.
      {"no server", "P|Pop box|127.0.0.1|alice|secret\r\nI|Imap box|127.0.0.2|bob|pass word\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install_ + "/JOVList.jov", c.accounts);
    auto result = Run({"check", "--dry-run"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("2 judged"), std::string::npos) << "the good mailbox was checked\n"
                                                              << result.out;
  }
  WriteFile(install_ + "/JOVList.jov",
            "P|Pop box|127.0.0.1|alice|secret\r\nI|Imap box|127.0.0.1|bob|pass word\r\n");
  EXPECT_EQ(Run({"check", "--dry-run"}).exitCode, 0);
}

// Without a terminal nobody can answer "Ask me": the new sender's mail stays on the
// server and the sender waits for `mailfilter senders`.
TEST_F(CheckCommandTest, ANewSenderWithNobodyToAskWaitsOnThePendingList) {
  WriteFile(install_ + "/Settings.ini",
            "[SETTINGS]\r\n10001=" + std::to_string(server_->Pop3Port()) + "\r\n10002=" +
                std::to_string(server_->ImapPort()) + "\r\n10003=1\r\n10005=0\r\n10008=2\r\n");
  server_->Deliver("alice",
                   "From: new@unknown.example\r\nSubject: hi\r\nDate: Thu, 24 Dec 2026 "
                   "08:00:00 +0000\r\nMessage-ID: <9@x.example>\r\n\r\nHello.\r\n");
  auto result = Run({"check"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The blocked sender's mail went; the friend's and the new sender's stayed.
  ASSERT_EQ(server_->Messages("alice").size(), 2u);
  EXPECT_NE(server_->Messages("alice")[1].find("From: new@unknown.example"), std::string::npos);
  auto pending = Run({"senders"});
  EXPECT_NE(pending.out.find("new@unknown.example\t1 message kept"), std::string::npos)
      << pending.out;
  EXPECT_NE(pending.out.find("in Pop box"), std::string::npos) << pending.out;
}

TEST_F(CheckCommandTest, UnknownOptionsAreRefused) {
  EXPECT_EQ(Run({"check", "--bogus"}).exitCode, 2);
  EXPECT_EQ(Run({"check", "--security", "ssl3"}).exitCode, 2);
}

}  // namespace
