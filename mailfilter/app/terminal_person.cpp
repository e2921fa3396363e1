#include "mailfilter/app/terminal_person.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

namespace app {
namespace {

std::string ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

const char* IconWord(engine::MessageIcon icon) {
  switch (icon) {
    case engine::MessageIcon::Error:
      return "error";
    case engine::MessageIcon::Stop:
      return "stop";
    case engine::MessageIcon::Exclamation:
      return "warning";
    case engine::MessageIcon::Information:
      break;
  }
  return "note";
}

}  // namespace

std::string ReadSecretLine(const char* prompt) {
  termios old{};
  const bool quiet = tcgetattr(STDIN_FILENO, &old) == 0;
  if (quiet) {
    termios silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    std::fputs(prompt, stderr);
  }
  std::string line = ReadLine();
  if (quiet) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The Return the person typed was not echoed either.
    std::fputs("\n", stderr);
  }
  return line;
}

TerminalPerson::TerminalPerson(bool interactive) : interactive_(interactive) {}

bool TerminalPerson::HaveTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

std::optional<engine::Credentials> TerminalPerson::AskCredentials(
    const std::string& caption, const engine::Credentials& current) {
  std::lock_guard lock(mutex_);
  if (!interactive_) return std::nullopt;
  std::fprintf(stderr, "User name and password required for %s\n", caption.c_str());
  std::fprintf(stderr, "User name [%s] (a single '.' cancels): ", current.userName.c_str());
  std::string user = ReadLine();
  if (user == "." || !std::cin) return std::nullopt;
  if (user.empty()) user = current.userName;
  std::string password = ReadSecretLine("Password: ");
  if (!std::cin) return std::nullopt;
  return engine::Credentials{user, password};
}

engine::NewSenderAnswer TerminalPerson::AskNewSender(const std::string& question) {
  std::lock_guard lock(mutex_);
  for (;;) {
    std::fprintf(stderr, "New User\n%s\n[F]riend, [B]lock or [I]gnore? ", question.c_str());
    std::string answer = ReadLine();
    if (!std::cin) return engine::NewSenderAnswer::Ignore;
    char c = answer.empty() ? 'f' : static_cast<char>(std::tolower(answer[0]));
    if (c == 'f') return engine::NewSenderAnswer::Friend;
    if (c == 'b') return engine::NewSenderAnswer::Block;
    if (c == 'i') return engine::NewSenderAnswer::Ignore;
  }
}

void TerminalPerson::ShowMessage(const std::string& text, const std::string& caption,
                                 engine::MessageIcon icon) {
  std::lock_guard lock(mutex_);
  std::string oneLine = text;
  for (char& c : oneLine) {
    if (c == '\r') c = ' ';
    if (c == '\n') c = ' ';
  }
  std::fprintf(stderr, "mailfilter: %s (%s): %s\n", caption.c_str(), IconWord(icon),
               oneLine.c_str());
}

}  // namespace app
