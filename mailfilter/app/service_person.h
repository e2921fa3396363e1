// The person interface of the service: nobody is at a screen. The credentials prompt is
// cancelled, and message boxes are dropped, since what they say reaches the log through
// the mailbox's status (a refused password, a refused certificate).
#pragma once

#include "mailfilter/engine/person.h"

namespace app {

class ServicePerson : public engine::Person {
 public:
  std::optional<engine::Credentials> AskCredentials(const std::string&,
                                                    const engine::Credentials&) override {
    return std::nullopt;
  }
  // Never asked: the service's batch keeps new senders pending instead.
  engine::NewSenderAnswer AskNewSender(const std::string&) override {
    return engine::NewSenderAnswer::Ignore;
  }
  void ShowMessage(const std::string&, const std::string&, engine::MessageIcon) override {}
};

}  // namespace app
