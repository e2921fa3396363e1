// A POP3 server that answers CAPA with -ERR is an RFC 1939 server: it gets one command at a
// time, and is asked for UIDL all the same (one of that RFC's optional commands), so that
// its mail is judged once and remembered like any other's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/history_store.h"
#include "platform/locale_date.h"
#include "tests/engine/answering_person.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

const std::string kMessages[] = {
    "From: ann@example.org\r\nSubject: lunch\r\nDate: Thu, 04 Mar 2004 10:11:12 "
    "+0100\r\n\r\nhi\r\n",
    "From: bob@example.net\r\nSubject: minutes\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\n\r\n"
    "notes\r\n"};

// The login and the count of an RFC 1939 server holding both messages; its UIDL answer is
// the caller's.
std::shared_ptr<testsupport::FakeScript> LoginAndCount() {
  auto script = std::make_shared<testsupport::FakeScript>();
  script->Transcript(
      "S: +OK ready\nC: CAPA\nS: -ERR unknown command\nC: USER me\nS: +OK\nC: PASS pw\nS: +OK\n"
      "C: CAPA\nS: -ERR unknown command\nC: STAT\nS: +OK 2 400\nC: UIDL");
  return script;
}

void ScriptRetrs(testsupport::FakeScript& script) {
  for (int n = 1; n <= 2; ++n) {
    script.Client("RETR " + std::to_string(n) + "\r\n");
    script.Server("+OK\r\n" + kMessages[n - 1] + ".\r\n");
  }
}

class Pop3WithoutCapaTest : public ::testing::Test {
 protected:
  Pop3WithoutCapaTest() {
    testsupport::IsolateEnvironment(dir_.Path());
    app_.installPath = dir_.Path();
    app_.texts.SetInstallPath(dir_.Path());
    app_.workingSettings.securityLevel = store::kNormal;
    app_.workingSettings.newSenderAction = store::kAddToFriends;
    app_.workingSettings.historyDays = 0;  // the records of 2004 stay
  }

  // One check against the script; the session's status.
  std::string Check(const std::shared_ptr<testsupport::FakeScript>& script) {
    AppBatchProcessor batch(app_, cycle_, person_, {},
                            [] { return *platform::ParseDateText("05 Mar 2004"); });
    SessionConfig config;
    config.protocol = &ProtocolForLetter('P');
    config.accountName = "Home";
    config.host = "pop.example";
    config.userName = "me";
    config.password = "pw";
    config.timeoutMs = 2000;
    SessionServices services;
    services.person = &person_;
    services.batch = &batch;
    services.connect = script->Factory();
    auto session = MakeSession(config, services);
    testsupport::RunToEnd(*session);
    EXPECT_FALSE(session->Failed()) << session->Status();
    EXPECT_TRUE(script->Mismatch().empty()) << script->Mismatch() << "\nsent:\n" << script->Sent();
    EXPECT_TRUE(script->Complete()) << "sent:\n" << script->Sent();
    return session->Status();
  }

  size_t Records() const {
    return store::HistoryStore::ReadAll(app_.PathOf(store::HistoryStore::kFileName), app_.history)
        .size();
  }

  testsupport::TempDir dir_;
  store::AppState app_;
  CycleState cycle_;
  AnsweringPerson person_;
};

// The second check of an unchanged mailbox downloads nothing and records nothing.
TEST_F(Pop3WithoutCapaTest, UidlIsAskedAndTheMailIsRemembered) {
  auto first = LoginAndCount();
  first->Transcript("S: +OK\nS: 1 whqtswO00WBw418f9t5JxYwZ\nS: 2 QhdPYR:00WBw1Ph7x7\nS: .");
  ScriptRetrs(*first);
  first->Transcript("C: Quit\nS: +OK bye");
  Check(first);
  EXPECT_EQ(Records(), 2u);

  auto second = LoginAndCount();
  second->Transcript("S: +OK\nS: 1 whqtswO00WBw418f9t5JxYwZ\nS: 2 QhdPYR:00WBw1Ph7x7\nS: .");
  second->Transcript("C: Quit\nS: +OK bye");
  const std::string status = Check(second);
  EXPECT_EQ(second->Sent().find("RETR"), std::string::npos) << second->Sent();
  EXPECT_EQ(Records(), 2u) << "nothing recorded again";
  EXPECT_EQ(status.find("no unique id"), std::string::npos) << status;
}

// A server that refuses UIDL too is judged the old way: everything downloaded and
// recorded at every check, and the status says why, once.
TEST_F(Pop3WithoutCapaTest, RefusedUidlJudgesEverythingAsBefore) {
  std::string status;
  for (int check = 1; check <= 2; ++check) {
    auto script = LoginAndCount();
    script->Transcript("S: -ERR unknown command");
    ScriptRetrs(*script);
    script->Transcript("C: Quit\nS: +OK bye");
    status = Check(script);
    EXPECT_EQ(Records(), 2u * static_cast<size_t>(check));
  }
  const std::string note = "every message is downloaded and judged again at each check";
  ASSERT_NE(status.find(note), std::string::npos) << status;
  EXPECT_EQ(status.find(note), status.rfind(note)) << "said once: " << status;
}

}  // namespace
}  // namespace engine
