// Everything the engine needs from the person at the screen. The windows, the terminal
// and the tests each implement it. A call blocks the calling engine thread until the
// person has answered; no lock other than CycleState's engine lock may be held across it.
#pragma once

#include <optional>
#include <string>

namespace engine {

struct Credentials {
  std::string userName;
  std::string password;
};

// What the "New User" prompt answers. Block also stands for the close box and Esc.
enum class NewSenderAnswer { Friend, Block, Ignore };

enum class MessageIcon { Error, Information, Stop, Exclamation };

class Person {
 public:
  virtual ~Person() = default;
  // The "User name and password required" prompt, captioned with the account name (or the
  // server), showing the current values. nullopt: Cancel.
  virtual std::optional<Credentials> AskCredentials(const std::string& caption,
                                                    const Credentials& current) = 0;
  // The "New User" prompt with its full question text.
  virtual NewSenderAnswer AskNewSender(const std::string& question) = 0;
  virtual void ShowMessage(const std::string& text, const std::string& caption,
                           MessageIcon icon) = 0;
};

// A person who is not there: every credentials prompt is cancelled, new senders are
// ignored and message boxes go unseen. For the service, the restore's worker thread and
// other callers that asked what they needed before they started.
class AbsentPerson : public Person {
 public:
  std::optional<Credentials> AskCredentials(const std::string&, const Credentials&) override {
    return std::nullopt;
  }
  NewSenderAnswer AskNewSender(const std::string&) override { return NewSenderAnswer::Ignore; }
  void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
};

}  // namespace engine
