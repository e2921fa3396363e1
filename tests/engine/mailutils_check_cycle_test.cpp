// Whole check cycles against GNU mailutils, the second server beside Dovecot: the same
// mailbox judged at every level over POP3 and over IMAP, what stays on the server, the
// history records, the size rule (which sees IMAP literal sizes but no POP3 octet count,
// since pop3d's RETR answers a bare "+OK"), and cycles over STARTTLS and implicit TLS.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/history_store.h"
#include "tests/engine/answering_person.h"
#include "tests/engine/level_mailbox.h"
#include "tests/engine/mailutils_suite.h"
#include "tests/support/mailutils_server.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::MailutilsServer;
using testsupport::TempDir;
using testsupport::WriteFile;

using testmail::kMailbox;
using testmail::Mail;
using testmail::Today;

struct Install {
  TempDir dir;
  store::AppState app;
  engine::AnsweringPerson person;
  Install() { app.installPath = dir.Path(); }
};

void Configure(store::AppState& app, const MailutilsServer& server, int level) {
  app.workingSettings.pop3Port = server.Pop3Port();
  app.workingSettings.imapPort = server.ImapPort();
  testmail::ConfigureRules(app, level);
}

// One check over the given account file, waited for to the end of every session.
std::vector<engine::SessionReport> RunCycle(Install& install, const std::string& accounts) {
  WriteFile(install.dir.File("JOVList.jov"), accounts);
  engine::CycleState state;
  engine::AppBatchProcessor batch(install.app, state, install.person);
  engine::CheckCycle cycle(install.app, state, install.person, batch);
  cycle.StartCheck(true);
  cycle.WaitUntilIdle();
  return cycle.LastReports();
}

std::string AccountLine(char kind, const std::string& name, const std::string& host,
                        const std::string& user, const std::string& password) {
  return std::string(1, kind) + "|" + name + "|" + host + "|" + MailutilsServer::LoginName(user) +
         "|" + password + "\r\n";
}

std::vector<store::HistoryRecord> History(const Install& install) {
  // Not a temporary: its mutex would sit where a finished cycle's engine lock sat on the
  // stack, and the thread checker, which cannot see a std::mutex end, would take the two
  // for one and report a lock-order cycle between them.
  static const store::History kNoUnsaved;
  return store::HistoryStore::ReadAll(install.dir.File(store::HistoryStore::kFileName), kNoUnsaved);
}

// The subject of each message left on the server (the files hold LF lines).
std::vector<std::string> SubjectsLeft(const MailutilsServer& server, const std::string& user) {
  std::vector<std::string> subjects;
  for (const std::string& raw : server.Messages(user)) {
    size_t s = raw.find("Subject: ");
    subjects.push_back(s == std::string::npos ? "?" : raw.substr(s + 9, raw.find('\n', s) - s - 9));
  }
  return subjects;
}

class MailutilsCycle : public MailutilsSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer({{"alice", "secret"}, {"bob", "pw2"}, {"carol", "pw3"}});
  }
};

struct LevelCase {
  char kind;
  int level;
  std::vector<std::string> reasons;  // per message; empty: kept
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.kind << " level " << c.level; }

class MailutilsCycleLevels : public MailutilsCycle,
                             public testing::WithParamInterface<LevelCase> {};

TEST_P(MailutilsCycleLevels, FiltersTheMailboxAtEachLevel) {
  const LevelCase& c = GetParam();
  for (size_t i = 0; i < kMailbox.size(); ++i)
    server_->Deliver("alice", kMailbox[i].Text(static_cast<int>(i + 1)));
  Install install;
  Configure(install.app, *server_, c.level);
  std::vector<engine::SessionReport> reports =
      RunCycle(install, AccountLine(c.kind, "Mine", "127.0.0.1", "alice", "secret"));

  std::vector<store::HistoryRecord> records = History(install);
  ASSERT_EQ(records.size(), kMailbox.size()) << server_->LogText();
  std::vector<std::string> expectedLeft;
  size_t spam = 0;
  for (size_t i = 0; i < kMailbox.size(); ++i) {
    const store::HistoryRecord& r = records[i];
    EXPECT_EQ(r.date, Today().substr(0, 16)) << i;
    EXPECT_EQ(r.from, kMailbox[i].from) << i;
    EXPECT_EQ(r.subject, kMailbox[i].subject) << i;
    EXPECT_EQ(r.reason, c.reasons[i]) << i;
    // Without a boundary the judged body runs from the Message-ID header to the end (the
    // history file gives its lines back without their LF).
    EXPECT_EQ(r.body.rfind("Message-ID: <" + std::to_string(i + 1) + "@test.example>\r", 0), 0u)
        << testing::PrintToString(r.body);
    EXPECT_NE(r.body.find("\r\r" + kMailbox[i].body + "\r"), std::string::npos)
        << testing::PrintToString(r.body);
    if (c.reasons[i].empty()) expectedLeft.push_back(kMailbox[i].subject);
    spam += c.reasons[i].empty() ? 0 : 1;
  }
  EXPECT_EQ(SubjectsLeft(*server_, "alice"), expectedLeft);
  if (c.kind == 'I') {
    // The filter reads with BODY.PEEK: what it keeps is still unread for the user.
    for (const std::string& flags : server_->MessageFlags("alice"))
      EXPECT_EQ(flags.find('S'), std::string::npos) << flags;
  }
  EXPECT_TRUE(install.person.questions.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].accountName, "Mine");
  EXPECT_EQ(reports[0].judged, kMailbox.size());
  EXPECT_EQ(reports[0].spam, spam) << reports[0].status;
}

std::vector<LevelCase> LevelCases() {
  const std::vector<std::pair<int, std::vector<std::string>>> levels = {
      {4, {"", "23003", "23006", "", "23004", "23006", "23006"}},
      {3, {"", "23003", "23006", "23008", "", "23006", "23006"}},
      {2, {"", "23003", "", "23008", "", "23006", "23006"}},
      {1, {"", "23003", "", "23008", "", "23006", ""}},
      {0, {"", "23003", "", "", "", "", ""}},
  };
  std::vector<LevelCase> cases;
  for (char kind : {'P', 'I'})
    for (const auto& [level, reasons] : levels) cases.push_back({kind, level, reasons});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsAndLevels, MailutilsCycleLevels, testing::ValuesIn(LevelCases()),
                         [](const auto& info) {
                           return std::string(info.param.kind == 'P' ? "Pop3" : "Imap") + "Level" +
                                  std::to_string(info.param.level);
                         });

// pop3d's RETR reply carries no octet count, so a POP3 message's size is the octets that
// arrived; over IMAP the literal's size counts. Either way the size limit sees the message.
TEST_F(MailutilsCycle, TheSizeLimitSeesTheSizeOfBothKinds) {
  const Mail big{"ann@friends.example", "big", "", std::string(3000, 'x')};
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    server_->ClearMailbox("alice");
    server_->Deliver("alice", big.Text(1));
    Install install;
    Configure(install.app, *server_, store::kVeryHigh);
    install.app.workingSettings.maxAttachmentKB = 1;
    RunCycle(install, AccountLine(kind, "Mine", "127.0.0.1", "alice", "secret"));
    std::vector<store::HistoryRecord> records = History(install);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].reason, "23007");
    EXPECT_EQ(server_->Messages("alice").size(), 0u);
  }
}

// The two empty mailboxes belong to different users: pop3d refuses PASS with "[IN-USE]"
// while another session has the same mailbox locked.
TEST_F(MailutilsCycle, EmptyMailboxesAndWrongPasswordsEndTheirSessionsCleanly) {
  server_->Deliver("bob", kMailbox[1].Text(2));
  Install install;
  Configure(install.app, *server_, store::kNormal);
  std::vector<engine::SessionReport> reports =
      RunCycle(install, AccountLine('P', "PopEmpty", "127.0.0.1", "alice", "secret") +
                            AccountLine('P', "PopWrong", "127.0.0.1", "bob", "nope") +
                            AccountLine('I', "ImapEmpty", "127.0.0.1", "carol", "pw3") +
                            AccountLine('I', "ImapWrong", "127.0.0.1", "bob", "nope"));

  ASSERT_EQ(reports.size(), 4u);
  // An empty IMAP mailbox ends at the count, as an empty POP3 one does: its text stays.
  const std::map<std::string, std::string> statuses = {
      {"PopEmpty", "No new mails"},
      {"PopWrong", "Faild due to incorrect user name or password"},
      {"ImapEmpty", "No new mails"},
      {"ImapWrong", "Faild due to incorrect user name or password"}};
  for (const engine::SessionReport& r : reports) {
    EXPECT_EQ(r.status, statuses.at(r.accountName)) << r.accountName << "\n" << server_->LogText();
    EXPECT_EQ(r.judged, 0u) << r.accountName;
  }
  EXPECT_EQ(SubjectsLeft(*server_, "bob"), std::vector<std::string>{"sale"})
      << "nothing is judged without a login";
  EXPECT_FALSE(testsupport::FileExists(install.dir.File(store::HistoryStore::kFileName)));
}

// pop3d locks a mailbox for the whole of a POP3 session and answers a second login with
// "-ERR [IN-USE] Mailbox in use". The check must then leave that mailbox alone.
TEST_F(MailutilsCycle, AMailboxInUseByAnotherSessionIsLeftAlone) {
  server_->Deliver("alice", kMailbox[1].Text(2));
  engine::SessionConfig config;
  config.protocol = &engine::ProtocolForLetter('P');
  config.host = "127.0.0.1";
  config.userName = MailutilsServer::LoginName("alice");
  config.password = "secret";
  config.port = server_->Pop3Port();
  config.timeoutMs = 5000;
  engine::AnsweringPerson holderPerson;
  engine::SessionServices services;
  services.person = &holderPerson;
  auto holder = engine::MakeSession(config, services);
  ASSERT_TRUE(holder->Connect());
  ASSERT_EQ(holder->Login(), engine::LoginResult::Ok) << holder->Status();

  Install install;
  Configure(install.app, *server_, store::kNormal);
  std::vector<engine::SessionReport> reports =
      RunCycle(install, AccountLine('P', "Busy", "127.0.0.1", "alice", "secret"));
  holder->SayGoodbye();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].judged, 0u) << reports[0].status;
  // "[IN-USE]" says "not now", not "wrong password": no login box, try again next time.
  EXPECT_EQ(reports[0].status, "Server refuses connection at current time, try again later");
  EXPECT_EQ(SubjectsLeft(*server_, "alice"), std::vector<std::string>{"sale"});
  EXPECT_FALSE(testsupport::FileExists(install.dir.File(store::HistoryStore::kFileName)));
}

struct TlsCase {
  const char* name;
  char kind;
  int security;
  int (MailutilsServer::*port)() const;
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

class MailutilsCycleTls : public MailutilsCycle, public testing::WithParamInterface<TlsCase> {};

// The server's certificate is for "localhost", signed by the test CA the process trusts.
TEST_P(MailutilsCycleTls, FiltersOverTls) {
  const TlsCase& c = GetParam();
  server_->Deliver("alice", kMailbox[0].Text(1));
  server_->Deliver("alice", kMailbox[1].Text(2));
  Install install;
  Configure(install.app, *server_, store::kNormal);
  install.app.workingSettings.connectionSecurity = c.security;
  install.app.workingSettings.*engine::ProtocolForLetter(c.kind).portSetting = (server_->*c.port)();
  std::vector<engine::SessionReport> reports =
      RunCycle(install, AccountLine(c.kind, "Secure", "localhost", "alice", "secret"));

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status.find("Connection Error"), std::string::npos) << reports[0].status;
  EXPECT_EQ(reports[0].judged, 2u) << reports[0].status;
  EXPECT_EQ(reports[0].spam, 1u);
  EXPECT_EQ(SubjectsLeft(*server_, "alice"), std::vector<std::string>{"plain"});
  std::vector<store::HistoryRecord> records = History(install);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].reason, "23003");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MailutilsCycleTls,
    testing::Values(TlsCase{"Pop3StartTls", 'P', store::kStartTls, &MailutilsServer::Pop3Port},
                    TlsCase{"Pop3Tls", 'P', store::kTls, &MailutilsServer::Pop3sPort},
                    TlsCase{"ImapStartTls", 'I', store::kStartTls, &MailutilsServer::ImapPort},
                    TlsCase{"ImapTls", 'I', store::kTls, &MailutilsServer::ImapsPort}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
