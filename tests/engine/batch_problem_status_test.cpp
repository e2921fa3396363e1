// What the batch could not do (its history not saved) stays in the session's status below
// whatever the conversation reports after it.
#include <gtest/gtest.h>

#include "tests/support/session_rig.h"

namespace engine {
namespace {

constexpr const char* kProblem =
    "History could not be saved (/x/history.jov: No space left on device)";

TEST(BatchProblemStatusTest, HistoryNotSavedStaysInTheStatusAfterTheDeletionPass) {
  testsupport::SessionRig rig('P');
  rig.batch.SetProblem(kProblem);
  rig.batch.SetVerdicts({kDelete});
  rig.script->Transcript(
      "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: +OK\nS: "
      "USER\nS: .\nC: STAT\nS: +OK 1 9\n"
      "C: RETR 1\nS: +OK\nS: Subject: a\nS: \nS: hi\nS: .\nC: DELE 1\nS: +OK\nC: Quit\nS: +OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_NE(session.Status().find(kProblem), std::string::npos) << session.Status();
}

}  // namespace
}  // namespace engine
