// `mailfilter check` killed (SIGKILL) around the end of its batch, where it saves the
// history, then the remembered judgements in one SQLite transaction, then deletes on the
// server; then the next check runs to its end against the same mailboxes. Whatever moment
// the kill came at, that next check must neither delete a message the first verdict kept
// nor leave spam on the server or remembered as kept.
//
// The history may hold a message twice, and only where the crash forces it: a message the
// killed check recorded but did not remember (a kept one whose transaction was lost) or
// did not delete (spam still on the server) is judged, and recorded, once more. Anything
// else recorded twice, or anything remembered without its history record, is a fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mailfilter/store/judged_mail_store.h"
#include "tests/app/two_account_install.h"
#include "tests/reliability/kill_rig.h"

extern char** environ;

namespace reliability {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerMailbox = 60;
const char* const kUsers[] = {"alice", "bob"};

bool IsSpam(int n) { return n % 3 == 0; }

// Unique subject, sender and size, so that no rule but the blocked domain tells them
// apart and the repeated-mail rule sees no copies.
std::string Subject(const std::string& user, int n) {
  return std::string(IsSpam(n) ? "spam " : "keep ") + user + " " + std::to_string(n);
}
std::string Message(const std::string& user, int n) {
  const std::string domain = IsSpam(n) ? "spam.test" : "example.org";
  return "From: sender" + std::to_string(n) + "@" + domain + "\r\nSubject: " + Subject(user, n) +
         "\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\n\r\nText " + std::string(n * 7, 'x') +
         "\r\n";
}

// What the files and the server hold at one moment.
struct State {
  std::map<std::string, int> recorded;  // history records by subject
  std::set<std::string> remembered;     // subjects remembered as kept
  std::set<std::string> onServer;       // subjects of the messages in the mailboxes
  bool journal = false;                 // a rollback journal was left behind
};

std::set<std::string> SubjectsIn(const std::vector<std::string>& texts) {
  std::set<std::string> subjects;
  for (const std::string& text : texts) {
    const size_t at = text.find("Subject: ");
    if (at != std::string::npos) subjects.insert(text.substr(at + 9, text.find('\r', at) - at - 9));
  }
  return subjects;
}

class RememberedCrashTest : public TwoAccountInstall {
 protected:
  void SetUp() override {
    // Low, new senders made friends (no prompt), a life time nothing reaches, and every
    // sender of spam.test blocked.
    SetUpInstall("10003=1\r\n10005=1\r\n10008=1\r\n10009=100000\r\n");
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::WriteFile(install_ + "/Blocked List.jov", "   *@spam.test\r\n");
    pristine_ = dir_.File("pristine");
    fs::copy(install_, pristine_, fs::copy_options::recursive);
    for (const char* user : kUsers)
      for (int n = 1; n <= kMessagesPerMailbox; ++n) subjects_.push_back(Subject(user, n));
  }

  // The mailboxes full again (under new UIDs) and the install folder as set up.
  void StartRound() {
    for (const char* user : kUsers) {
      server_->ClearMailbox(user);
      for (int n = 1; n <= kMessagesPerMailbox; ++n) server_->Deliver(user, Message(user, n));
    }
    fs::remove_all(install_);
    fs::copy(pristine_, install_, fs::copy_options::recursive);
  }

  // In the rig's child: becomes `mailfilter check`, its output thrown away.
  void ExecCheck() {
    std::vector<std::string> vars;
    for (char** at = environ; *at; ++at) {
      const std::string var = *at;
      if (!env_.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env_) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& var : vars) envp.push_back(var.data());
    envp.push_back(nullptr);
    const std::string program = testsupport::BuiltProgram("mailfilter");
    char* argv[] = {const_cast<char*>("mailfilter"), const_cast<char*>("check"), nullptr};
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }

  // One check left to finish, watched from outside: when the history first changes and
  // when the remembered judgements' file (or its journal) first appears, from the start.
  struct Phases {
    microseconds history{-1}, remembered{-1}, end{0};
  };
  Phases Watch() {
    const std::string history = install_ + "/history.jov";
    const std::string judged = install_ + "/" + store::JudgedMailStore::kFileName;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ExecCheck();
    Phases phases;
    auto since = [&] { return std::chrono::duration_cast<microseconds>(Clock::now() - start); };
    for (int status = 0; ::waitpid(pid, &status, WNOHANG) == 0; ::usleep(100)) {
      struct stat st {};
      if (phases.history.count() < 0 && ::stat(history.c_str(), &st) == 0 && st.st_size > 0)
        phases.history = since();
      if (phases.remembered.count() < 0 &&
          (::stat(judged.c_str(), &st) == 0 || ::stat((judged + "-journal").c_str(), &st) == 0))
        phases.remembered = since();
    }
    phases.end = since();
    return phases;
  }

  State Look() const {
    State state;
    const std::string history = testsupport::ReadFile(install_ + "/history.jov");
    for (const std::string& subject : subjects_) {
      const std::string field = "|" + subject + "|";
      for (size_t at = history.find(field); at != std::string::npos;
           at = history.find(field, at + 1))
        ++state.recorded[subject];
    }
    const std::string judged = install_ + "/" + store::JudgedMailStore::kFileName;
    state.journal = fs::exists(judged + "-journal");
    sqlite3* db = nullptr;
    // Opening rolls back a transaction the kill cut short, as the next check's open would.
    if (fs::exists(judged) &&
        sqlite3_open_v2(judged.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* rows = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT subject FROM judged", -1, &rows, nullptr) == SQLITE_OK)
        while (sqlite3_step(rows) == SQLITE_ROW)
          state.remembered.insert(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
      sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    for (const char* user : kUsers) state.onServer.merge(SubjectsIn(server_->Messages(user)));
    return state;
  }

  std::string pristine_;
  std::vector<std::string> subjects_;
};

TEST_F(RememberedCrashTest, NextCheckAfterAKillAroundTheSavesKeepsWhatWasKeptAndDeletesSpam) {
  if (IsSkipped() || HasFatalFailure()) return;

  // An undisturbed check shows what every round must end in, and when its saves come.
  StartRound();
  const Phases phases = Watch();
  const State whole = Look();
  ASSERT_GE(phases.history.count(), 0) << "the check saved no history";
  ASSERT_GE(phases.remembered.count(), 0) << "the check remembered nothing";
  for (const std::string& subject : subjects_) {
    const bool spam = subject.rfind("spam", 0) == 0;
    ASSERT_EQ(whole.recorded.count(subject), 1u) << subject;
    ASSERT_EQ(whole.onServer.count(subject), spam ? 0u : 1u) << subject;
    ASSERT_EQ(whole.remembered.count(subject), spam ? 0u : 1u) << subject;
  }
  std::cout << "check: history from " << phases.history.count() / 1000 << " ms, remembered from "
            << phases.remembered.count() / 1000 << " ms, end at " << phases.end.count() / 1000
            << " ms\n";

  // Every other kill falls close around the saves, which take a few milliseconds; the rest
  // from a little before the history save to just after the end (the deletions).
  const microseconds wideFrom = phases.history - (phases.end - phases.history) / 2;
  const microseconds narrowFrom = phases.history - microseconds(3000);
  const microseconds narrowTo = phases.remembered + microseconds(6000);
  const microseconds to = phases.end + microseconds(2000);
  KillRig rig(20261225);
  const int points = KillPoints(24);
  int midway = 0, noHistory = 0, historyOnly = 0, inTransaction = 0, remembered = 0;
  // The checks after the measured one may run faster (warmer caches, a quieter machine):
  // a kill that came after the end draws the next ones from a window moved earlier.
  double pace = 1.0;
  const auto paced = [&pace](microseconds at) {
    return microseconds(static_cast<int64_t>(static_cast<double>(at.count()) * pace));
  };
  for (int i = 0; i < points && !HasFailure(); ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    StartRound();
    const bool narrow = i % 2 == 0;
    const bool cut = rig.RunAndKillWithin(
        [&] { ExecCheck(); }, std::max(paced(narrow ? narrowFrom : wideFrom), microseconds(0)),
        paced(narrow ? narrowTo : to));
    midway += cut ? 1 : 0;
    if (!cut) pace *= 0.8;
    const State crashed = Look();
    const bool someRemembered = !crashed.remembered.empty();
    const bool someRecorded = !crashed.recorded.empty();
    (crashed.journal  ? inTransaction
     : someRemembered ? remembered
     : someRecorded   ? historyOnly
                      : noHistory) += 1;

    auto next = Run({"check"});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    const State after = Look();
    for (const std::string& subject : subjects_) {
      SCOPED_TRACE(subject);
      const bool spam = subject.rfind("spam", 0) == 0;
      const int before = crashed.recorded.count(subject) ? crashed.recorded.at(subject) : 0;
      EXPECT_LE(before, 1);
      // Remembered only after its record was saved.
      EXPECT_TRUE(crashed.remembered.count(subject) == 0 || before == 1)
          << "remembered without its history record";
      EXPECT_FALSE(spam && crashed.remembered.count(subject)) << "spam remembered as kept";
      // The next check judges again what the crash left unremembered or undeleted.
      const bool judgedAgain =
          spam ? crashed.onServer.count(subject) > 0 : crashed.remembered.count(subject) == 0;
      EXPECT_EQ(after.recorded.count(subject) ? after.recorded.at(subject) : 0,
                before + (judgedAgain ? 1 : 0));
      EXPECT_EQ(after.onServer.count(subject), spam ? 0u : 1u);
      EXPECT_EQ(after.remembered.count(subject), spam ? 0u : 1u);
    }
  }
  EXPECT_GT(midway, 0) << "every kill came after the check had ended";
  std::cout << points << " kills, " << midway << " before the end: " << noHistory
            << " before the history save, " << historyOnly << " after it, " << inTransaction
            << " in the remembered transaction, " << remembered << " after it\n";
}

}  // namespace
}  // namespace reliability
