// A Person that answers the New User prompt from a script and records every question.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/person.h"

namespace engine {

class AnsweringPerson : public Person {
 public:
  explicit AnsweringPerson(std::deque<NewSenderAnswer> answers = {})
      : answers_(std::move(answers)) {}

  std::optional<Credentials> AskCredentials(const std::string&, const Credentials&) override {
    return std::nullopt;
  }
  // Runs out of answers as the close box would: Block.
  NewSenderAnswer AskNewSender(const std::string& question) override {
    questions.push_back(question);
    if (answers_.empty()) return NewSenderAnswer::Block;
    NewSenderAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}

  std::vector<std::string> questions;

 private:
  std::deque<NewSenderAnswer> answers_;
};

}  // namespace engine
