// Starting, probing and stopping a test daemon by its own process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// The full path of program in PATH or the sbin folders (left out of PATH for ordinary
// users), or "" when it is not installed.
std::string FindProgram(const std::string& program);

// Starts argv with stdin from /dev/null and stdout+stderr appended to logFile, as a child
// of this process (the caller reaps it). Its pid, or -1 when it could not be started.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& logFile);

// Runs argv to its end with stdin from /dev/null and stdout+stderr appended to logFile.
// Its exit code, or -1 when it could not be started.
int RunLogged(const std::vector<std::string>& argv, const std::string& logFile);

// count distinct ports free on 127.0.0.1 at this moment (another process may still take
// one before the daemon binds it, so callers retry on "Address already in use").
std::vector<int> FreeLoopbackPorts(int count);

// A connection to 127.0.0.1:port is accepted.
bool PortAnswers(int port);

// The process has exited. A zombie counts as gone: here PID 1 reaps orphans seconds
// late, and kill(pid, 0) keeps succeeding until it does.
bool ProcessGone(pid_t pid);

// SIGTERM, then waits up to timeoutMs; SIGKILL after that. True when it went on TERM.
bool StopProcess(pid_t pid, int timeoutMs);

}  // namespace testsupport
