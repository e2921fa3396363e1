// The quarantine gate in front of a real conversation: what the server and another local
// user can do to it. A POP3 server that refuses every DELE keeps the message, so each
// check deletes it again; a quarantine another user controls must keep every message on
// the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "mailfilter/engine/pop3/pop3_client.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "tests/support/second_user.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testsupport::SessionRig;

const std::string kSpam = "From: spam@example.com\r\nSubject: Win\r\n\r\nbody\r\n";

class QuarantineServerFaultTest : public ::testing::Test {
 protected:
  QuarantineServerFaultTest() { app.installPath = dir.Path(); }

  // One check of a mailbox of one spam message: its conversation up to the DELE, which
  // the server answers with deleReply each of the times the client tries it (none when
  // the gate must keep the message).
  MailboxSession& Check(SessionRig& rig, const char* deleReply) {
    rig.batch.SetVerdicts({kDelete});
    rig.beforeDeleteAll = MakeQuarantineBatchGate(app, rig.config);
    rig.script->Transcript(
        "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: "
        "+OK\nS: USER\nS: .\nC: STAT\nS: +OK 1 "
        "45");
    rig.script->Client("RETR 1\r\n");
    rig.script->Server("+OK\r\n" + kSpam + ".\r\n");
    for (int n = 0; deleReply && n < Pop3Client::kTries; ++n)
      rig.script->Transcript(std::string("C: DELE 1\nS: ") + deleReply);
    rig.script->Transcript("C: Quit\nS: +OK");
    return rig.Run();
  }

  size_t CopyFiles() const {
    size_t files = 0;
    if (!fs::exists(dir.File("Quarantine"))) return 0;
    for (const auto& item : fs::recursive_directory_iterator(dir.File("Quarantine")))
      files += item.path().extension() == ".eml";
    return files;
  }

  testsupport::TempDir dir;
  store::AppState app;
};

TEST_F(QuarantineServerFaultTest, RefusedDeleAtEveryCheckKeepsOneCopy) {
  for (int check = 0; check < 3; ++check) {
    SCOPED_TRACE(check);
    SessionRig rig('P');
    Check(rig, "-ERR cannot delete");
    EXPECT_TRUE(rig.Played());
  }
  EXPECT_EQ(CopyFiles(), 1u);
  std::vector<store::QuarantineEntry> copies = store::QuarantineStore(dir.Path()).List();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].record.subject, "Win");
}

// Another user's folder, or a link to one, at the quarantine's place; or a day folder of
// theirs inside ours.
TEST_F(QuarantineServerFaultTest, QuarantineOfAnotherUserKeepsTheMessageOnTheServer) {
  std::string whyNot;
  std::optional<testsupport::LocalUser> other = testsupport::SecondLocalUser(&whyNot);
  if (!other) GTEST_SKIP() << whyNot;
  // An install folder everybody may write to, as one made under umask 000 is.
  fs::permissions(dir.Path(), fs::perms::all);
  const std::string quarantine = dir.File("Quarantine");
  const std::string theirs = dir.File("theirs");
  const std::string today = store::QuarantineStore(dir.Path()).FolderPath() + "/" + [] {
    char day[16];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return std::string(day);
  }();
  struct Case {
    const char* what;
    std::function<bool()> plant;  // run as the other user, except where noted
    const char* reason;
  };
  const Case cases[] = {
      {"their folder, open to all",
       [&] {
         return ::mkdir(quarantine.c_str(), 0777) == 0 && ::chmod(quarantine.c_str(), 0777) == 0;
       },
       "belongs to another user"},
      {"their private folder", [&] { return ::mkdir(quarantine.c_str(), 0700) == 0; },
       "belongs to another user"},
      {"a link to their folder",
       [&] {
         return ::mkdir(theirs.c_str(), 0777) == 0 && ::chmod(theirs.c_str(), 0777) == 0 &&
                ::symlink(theirs.c_str(), quarantine.c_str()) == 0;
       },
       "is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(quarantine);
    fs::remove_all(theirs);
    ASSERT_TRUE(testsupport::RunAsUser(*other, c.plant));
    SessionRig rig('P');
    MailboxSession& session = Check(rig, nullptr);
    EXPECT_TRUE(rig.Played());
    EXPECT_NE(session.Status().find("quarantine cannot be trusted"), std::string::npos)
        << session.Status();
    EXPECT_NE(session.Status().find(c.reason), std::string::npos) << session.Status();
    EXPECT_EQ(CopyFiles(), 0u);
  }

  // Our own quarantine, with a day folder of theirs in it.
  fs::remove_all(quarantine);
  fs::remove_all(theirs);
  ASSERT_EQ(::mkdir(quarantine.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(today.c_str(), 0777), 0);
  ASSERT_EQ(::chown(today.c_str(), other->uid, other->gid), 0);
  SessionRig rig('P');
  MailboxSession& session = Check(rig, nullptr);
  EXPECT_TRUE(rig.Played());
  EXPECT_NE(session.Status().find("belongs to another user"), std::string::npos)
      << session.Status();
  EXPECT_EQ(CopyFiles(), 0u);
}

}  // namespace
}  // namespace engine
