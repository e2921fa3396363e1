// Every exchange of a whole POP3 and IMAP conversation, with the server failing there in
// each way it can: hanging up, refusing, answering nonsense, falling silent. Whatever
// happens, no message the rules keep may be deleted, the session must end within its
// time-out, and the status must say what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/reliability/model_server.h"
#include "tests/reliability/session_run.h"

namespace reliability {
namespace {

// Whether every number in got is one of allowed.
::testing::AssertionResult OnlySpam(const std::set<int>& got) {
  for (int n : got)
    if (!kSpamNumbers.count(n))
      return ::testing::AssertionFailure() << "message " << n << " was kept by the rules";
  return ::testing::AssertionSuccess();
}

constexpr int kTimeoutMs = 300;
// One time-out, the retries of a refused command and the threads of the chain; far
// below what a hang would take.
constexpr auto kWallBound = std::chrono::milliseconds(kTimeoutMs * 10);

struct MatrixCase {
  char kind;
  FaultPoint point;
};

const std::vector<std::string>& ExchangesOf(char kind) {
  // CAPA: asked before the credentials and again after them; UIDL: asked of a server that
  // refuses CAPA, as this one does.
  static const std::vector<std::string> pop3 = {"greeting", "CAPA",   "USER",   "PASS",
                                                "STAT",     "UIDL",   "RETR 1", "RETR 2",
                                                "RETR 3",   "DELE 2", "QUIT"};
  // NOOP: the keep-alive while the batch holds the session (see RunCase).
  static const std::vector<std::string> imap = {
      "greeting", "LOGIN", "SELECT", "FETCH 1", "FETCH 2", "FETCH 3", "NOOP", "STORE 2", "CLOSE"};
  return kind == 'P' ? pop3 : imap;
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (char kind : {'P', 'I'}) {
    cases.push_back({kind, {"", Fault::None, "", "", 0}});
    for (const std::string& exchange : ExchangesOf(kind))
      for (Fault fault : {Fault::Drop, Fault::Error, Fault::Garbage, Fault::Silence})
        cases.push_back({kind, {exchange, fault, "", "", 0}});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  std::string name = std::string(info.param.kind == 'P' ? "Pop3" : "Imap") + "_" +
                     (info.param.point.exchange.empty() ? "Whole" : info.param.point.exchange) +
                     "_" + FaultName(info.param.point.fault);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

bool IsClosing(const std::string& exchange) { return exchange == "QUIT" || exchange == "CLOSE"; }
bool IsDeletion(const std::string& exchange) {
  return exchange.rfind("DELE", 0) == 0 || exchange.rfind("STORE", 0) == 0;
}
// A refusal of these only says the server lacks the extension (and garbage reads as one):
// the check goes on as with any server without it.
bool IsOptional(const FaultPoint& point) {
  return (point.exchange == "CAPA" || point.exchange == "UIDL") &&
         (point.fault == Fault::Error || point.fault == Fault::Garbage);
}
bool IsFetch(const std::string& exchange) {
  return exchange.rfind("RETR", 0) == 0 || exchange.rfind("FETCH", 0) == 0;
}

// A piece of text the status must hold after the run; empty where any text will do.
std::string ExpectedInStatus(const FaultPoint& point) {
  const std::string& at = point.exchange;
  if (point.fault == Fault::None) return "";
  if (IsClosing(at)) return "Message 2 skipped: the server did not confirm the deletion";
  if (point.fault == Fault::Drop || point.fault == Fault::Silence) return "Connection Error";
  if (at == "greeting") return "Server is busy";
  if (at == "USER" || at == "PASS" || at == "LOGIN")
    return "Faild due to incorrect user name or password";
  if (at == "STAT") return "No new mails";
  if (IsDeletion(at)) return "Message 2 skipped: the server refused to delete it";
  if (IsFetch(at)) return "Message " + at.substr(at.size() - 1) + " skipped";
  return "";
}

void PrintTo(const MatrixCase& c, std::ostream* out) {
  *out << c.kind << " " << c.point.exchange << " " << FaultName(c.point.fault);
}

class FaultMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrixTest, KeepsWhatTheRulesKeepEndsInTimeAndSaysWhy) {
  const MatrixCase& c = GetParam();
  ModelServer server(c.kind, ThreeMessages(), c.point);
  // The IMAP batch takes a few keep-alive periods, so the NOOPs are part of the
  // conversation too.
  const bool imap = c.kind == 'I';
  SessionRun run = RunSession(
      server, c.kind, kTimeoutMs,
      [imap](engine::SessionConfig& config) { config.keepAlivePeriodMs = imap ? 40 : 300000; },
      imap ? 100 : 0);
  ASSERT_TRUE(server.WaitDone()) << "the session left its connection open";

  EXPECT_LT(run.elapsed, kWallBound);
  EXPECT_TRUE(OnlySpam(server.DeleteRequests()));
  EXPECT_TRUE(OnlySpam(server.Deleted()));
  // A POP3 conversation that went well has no text of its own: it leaves the status as
  // it was. Every other run must say what happened.
  if (c.kind == 'I' || (c.point.fault != Fault::None && !IsOptional(c.point))) {
    EXPECT_FALSE(run.status.empty());
  }
  EXPECT_NE(run.status.find(ExpectedInStatus(c.point)), std::string::npos) << run.status;
  if (c.point.fault == Fault::None || IsOptional(c.point)) {
    EXPECT_EQ(server.Deleted(), kSpamNumbers);
  }
  if (c.point.fault != Fault::None) {
    EXPECT_TRUE(server.FaultHit()) << "the conversation never reached " << c.point.exchange;
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, FaultMatrixTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace reliability
