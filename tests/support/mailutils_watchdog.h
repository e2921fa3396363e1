// Stops a test's daemons when the test process ends without stopping them itself (a crash,
// a sanitizer abort, a kill at ctest's time-out), so no server outlives its test.
//
// The daemons change their credentials at start, which clears a parent-death signal, so a
// small child of the test watches instead: it waits on a pipe whose only writer is the test
// process, and when the pipe closes without a word it sends SIGTERM to the daemons and
// removes their folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class DaemonWatchdog {
 public:
  DaemonWatchdog() = default;
  ~DaemonWatchdog() { Release(); }
  DaemonWatchdog(const DaemonWatchdog&) = delete;
  DaemonWatchdog& operator=(const DaemonWatchdog&) = delete;

  // Starts watching pids (of processes still running); after stopping them the watcher
  // removes folder (when not empty). false when no watcher could start.
  bool Watch(const std::vector<pid_t>& pids, const std::string& folder);
  // The test stops the daemons itself: the watcher ends without touching them.
  void Release();

 private:
  int writeFd_ = -1;
  pid_t watcher_ = -1;
};

}  // namespace testsupport
