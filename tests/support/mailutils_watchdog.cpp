#include "tests/support/mailutils_watchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr size_t kMaxPids = 8;

// Every descriptor but keep: the watcher must not hold other watchers' pipes open.
void CloseAllBut(int keep) {
  if (keep > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
}

// The watcher's whole life; only async-signal-safe calls, as the test process has threads.
[[noreturn]] void WatchUntilClosed(int readFd, const pid_t* pids, size_t count,
                                   char* const* removeFolder) {
  CloseAllBut(readFd);
  char word;
  ssize_t got;
  do {
    got = read(readFd, &word, 1);
  } while (got < 0 && errno == EINTR);
  // A byte: released. End of file: the test process is gone, and the daemons with it.
  if (got != 0) _exit(0);
  for (size_t i = 0; i < count; ++i) kill(pids[i], SIGTERM);
  if (removeFolder[2] != nullptr) {
    // The daemons take some milliseconds to end; their last files go with the folder.
    timespec pause{0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    execv(removeFolder[0], removeFolder);
  }
  _exit(0);
}

}  // namespace

bool DaemonWatchdog::Watch(const std::vector<pid_t>& pids, const std::string& folder) {
  Release();
  // Made before the fork: the watcher may not allocate.
  const std::string rm = "/bin/rm";
  char* removeFolder[] = {const_cast<char*>(rm.c_str()), const_cast<char*>("-rf"),
                          folder.empty() ? nullptr : const_cast<char*>(folder.c_str()), nullptr};
  pid_t watched[kMaxPids];
  size_t count = 0;
  for (pid_t pid : pids)
    if (pid > 0 && count < kMaxPids) watched[count++] = pid;
  int fds[2];
  // Close-on-exec, so the daemons that later tests start do not keep the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t watcher = fork();
  if (watcher == 0) WatchUntilClosed(fds[0], watched, count, removeFolder);
  close(fds[0]);
  if (watcher < 0) {
    close(fds[1]);
    return false;
  }
  watcher_ = watcher;
  writeFd_ = fds[1];
  return true;
}

void DaemonWatchdog::Release() {
  if (writeFd_ >= 0) {
    const char word = 'r';
    ssize_t ignored = write(writeFd_, &word, 1);
    (void)ignored;
    close(writeFd_);
    writeFd_ = -1;
  }
  if (watcher_ > 0) waitpid(watcher_, nullptr, 0);
  watcher_ = -1;
}

}  // namespace testsupport
