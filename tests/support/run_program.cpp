#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {
namespace {

// One read into *into; *open (when given) turns false at the end of the input. Without
// open, reads until the end.
void Drain(int fd, std::string* into, bool* open) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) into->append(buf, static_cast<size_t>(n));
    if (n <= 0 && open) *open = false;
    if (open || n <= 0) return;
  }
}

// In the child after fork: path with args under the extra environment; never returns.
[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

// A shell's exit code: the child's own, or 128 + the signal that ended it.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::map<std::string, std::string> IsolatedEnvironment(const std::string& dir) {
  const std::string runtime = dir + "/runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::chmod(runtime.c_str(), 0700);
  return {{"VANTREL_REGISTRY", dir + "/registry.db"}, {"XDG_RUNTIME_DIR", runtime}};
}

std::string BuiltProgram(const std::string& name) {
  return std::string(VANTREL_BINARY_DIR) + "/bin/" + name;
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& stdinText, int timeoutSeconds) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    Exec(path, args, env);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  (void)!::write(in[1], stdinText.data(), stdinText.size());
  ::close(in[1]);

  ProgramResult result;
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, left) <= 0) continue;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) Drain(out[0], &result.out, &outOpen);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) Drain(err[0], &result.err, &errOpen);
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = ExitCode(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& path, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
  char name[] = "/tmp/vantrel-bg-XXXXXX";
  int log = ::mkstemp(name);
  logPath_ = name;
  pid_ = ::fork();
  if (pid_ == 0) {
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    Exec(path, args, env);
  }
  ::close(log);
}

BackgroundProgram::~BackgroundProgram() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
  ::unlink(logPath_.c_str());
}

bool BackgroundProgram::Running() {
  if (exitCode_ >= 0) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exitCode_ = ExitCode(status);
    return false;
  }
  return true;
}

int BackgroundProgram::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    ::usleep(10000);
  }
  return exitCode_;
}

void BackgroundProgram::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

std::string BackgroundProgram::Output() {
  std::string text;
  int fd = ::open(logPath_.c_str(), O_RDONLY);
  if (fd < 0) return text;
  Drain(fd, &text, nullptr);
  ::close(fd);
  return text;
}

}  // namespace testsupport
