// The person interface at a terminal, for `mailfilter check` and `mailfilter test-account`.
// Without a terminal nobody can answer: the credentials prompt is cancelled and message
// boxes go to stderr.
#pragma once

#include <mutex>
#include <string>

#include "common/language_texts.h"
#include "mailfilter/engine/person.h"

namespace app {

// One line of standard input, a final CR dropped. From a terminal it is read with echo
// off, so a typed password never shows, after prompt on stderr; from a pipe nothing is
// written.
std::string ReadSecretLine(const char* prompt);

class TerminalPerson : public engine::Person {
 public:
  explicit TerminalPerson(bool interactive);
  // Whether standard input and standard error are terminals.
  static bool HaveTerminal();

  std::optional<engine::Credentials> AskCredentials(const std::string& caption,
                                                    const engine::Credentials& current) override;
  engine::NewSenderAnswer AskNewSender(const std::string& question) override;
  void ShowMessage(const std::string& text, const std::string& caption,
                   engine::MessageIcon icon) override;

 private:
  bool interactive_;
  std::mutex mutex_;  // sessions run side by side; one question at a time
};

}  // namespace app
