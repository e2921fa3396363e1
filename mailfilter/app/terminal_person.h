// The person interface at a terminal, for `mailfilter check` and `mailfilter test-account`.
// Without a terminal nobody can answer: the credentials prompt is cancelled and message
// boxes go to stderr.
#pragma once

#include <mutex>

#include "common/language_texts.h"
#include "mailfilter/engine/person.h"

namespace app {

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
