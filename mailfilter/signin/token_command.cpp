#include "mailfilter/signin/token_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace signin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxOutput = 64 * 1024;  // a token is a few kilobytes at most

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the child until the deadline; kills it past that. The exit status, or -1.
int Reap(pid_t pid, Clock::time_point deadline, bool* timedOut) {
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (MsLeft(deadline) == 0) {
      *timedOut = true;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    ::usleep(10000);
  }
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < line.size() && std::strchr("\\\"$`", line[i + 1])) {
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(word);
  if (words.empty()) return std::nullopt;
  return words;
}

TokenCommandResult RunTokenCommand(const std::string& commandLine, int timeoutMs) {
  TokenCommandResult result;
  std::optional<std::vector<std::string>> words = SplitCommandLine(commandLine);
  if (!words) {
    result.problem = "the token command is empty or has an unclosed quote";
    return result;
  }
  std::vector<char*> argv;
  for (std::string& w : *words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    result.problem = "the token command could not be started (no pipe)";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    result.problem = "the token command could not be started: " + std::string(argv[0]) + ": " +
                     std::strerror(spawned);
    return result;
  }

  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string output;
  bool timedOut = false;
  char buffer[4096];
  while (output.size() <= kMaxOutput) {
    pollfd p{out[0], POLLIN, 0};
    int left = MsLeft(deadline);
    int ready = left == 0 ? 0 : ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(out[0]);
  if (timedOut) deadline = Clock::now();
  int status = Reap(pid, deadline, &timedOut);

  std::string first = output.substr(0, output.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  std::fill(output.begin(), output.end(), '\0');
  if (timedOut) {
    result.problem =
        "the token command did not finish within " + std::to_string(timeoutMs / 1000) + " seconds";
  } else if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.problem = "the token command failed (exit status " +
                     (status >= 0 && WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                                       : std::string("abnormal")) +
                     ")";
  } else if (first.empty() || first.find_first_of(" \t") != std::string::npos) {
    result.problem = "the token command's first output line is not a token";
  } else {
    result.ok = true;
    result.accessToken = first;
  }
  return result;
}

}  // namespace signin
