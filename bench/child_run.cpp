#include "bench/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace bench {
namespace {

int launcherFd = -1;

ChildRun RunHere(const std::vector<std::string>& argv) {
  ChildRun run;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return run;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // No terminal: the check asks nobody, as when it runs from a timer.
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KB
  }
  return run;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool SendText(int fd, const std::string& text) {
  uint64_t size = text.size();
  return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
}

bool ReceiveText(int fd, std::string* text) {
  uint64_t size = 0;
  if (!ReadAll(fd, &size, sizeof size)) return false;
  text->resize(size);
  return ReadAll(fd, text->data(), size);
}

// The launcher's loop: an argument list in (NUL-separated), a ChildRun out.
[[noreturn]] void Serve(int fd) {
  for (std::string request; ReceiveText(fd, &request);) {
    std::vector<std::string> argv;
    for (size_t at = 0; at < request.size();) {
      size_t end = request.find('\0', at);
      argv.push_back(request.substr(at, end - at));
      at = end + 1;
    }
    ChildRun run = RunHere(argv);
    uint8_t ok = run.exitedZero;
    if (!WriteAll(fd, &ok, 1) || !WriteAll(fd, &run.seconds, sizeof run.seconds) ||
        !WriteAll(fd, &run.peakBytes, sizeof run.peakBytes) || !SendText(fd, run.output))
      break;
  }
  ::_exit(0);
}

}  // namespace

void StartLauncher() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Serve(fds[1]);
  }
  ::close(fds[1]);
  if (pid > 0) launcherFd = fds[0];
}

ChildRun RunChild(const std::vector<std::string>& argv) {
  if (launcherFd < 0) return RunHere(argv);
  std::string request;
  for (const std::string& arg : argv) request.append(arg).push_back('\0');
  ChildRun run;
  uint8_t ok = 0;
  if (!SendText(launcherFd, request) || !ReadAll(launcherFd, &ok, 1) ||
      !ReadAll(launcherFd, &run.seconds, sizeof run.seconds) ||
      !ReadAll(launcherFd, &run.peakBytes, sizeof run.peakBytes) ||
      !ReceiveText(launcherFd, &run.output))
    return ChildRun{};
  run.exitedZero = ok != 0;
  return run;
}

}  // namespace bench
