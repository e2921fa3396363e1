#include "tests/reliability/kill_rig.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace reliability {
namespace {

pid_t StartChild(const std::function<void()>& change) {
  pid_t pid = ::fork();
  if (pid == 0) {
    change();
    // No atexit handlers, no buffered test output: only what change wrote stays.
    ::_exit(0);
  }
  return pid;
}

}  // namespace

Snapshot Take(const std::string& folder, const std::vector<std::string>& names) {
  Snapshot snapshot;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (std::filesystem::exists(path))
      snapshot[name] = testsupport::ReadFile(path);
    else
      snapshot[name] = std::nullopt;
  }
  return snapshot;
}

std::chrono::microseconds KillRig::Measure(const std::function<void()>& change) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = StartChild(change);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

bool KillRig::RunAndKill(const std::function<void()>& change, std::chrono::microseconds span) {
  return RunAndKillWithin(change, std::chrono::microseconds(0), span * 3 / 2);
}

bool KillRig::RunAndKillWithin(const std::function<void()>& change, std::chrono::microseconds from,
                               std::chrono::microseconds to) {
  std::uniform_int_distribution<int64_t> delay(from.count(), std::max(from, to).count());
  const auto wait = std::chrono::microseconds(delay(random_));
  pid_t pid = StartChild(change);
  std::this_thread::sleep_for(wait);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

int KillPoints(int fallback) {
  const char* text = std::getenv("VANTREL_KILL_POINTS");
  int points = text ? std::atoi(text) : 0;
  return points > 0 ? points : fallback;
}

}  // namespace reliability
