// The session's scripted world for conversation tests: the server (FakeScript), the
// person at the screen and the batch processing, and a rig that builds one session over
// them.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/mailbox_session.h"
#include "tests/support/fake_connection.h"

namespace testsupport {

// The session's other two peers, scripted alike: the person at the screen, who answers the
// credentials prompts in turn (nullopt: Cancel) and reads the message boxes, and the batch
// processing, which records what it was given and answers with fixed verdicts.
class ScriptedPerson : public engine::Person {
 public:
  struct Prompt {
    std::string caption;
    engine::Credentials shown;
  };
  struct Box {
    std::string text, caption;
    engine::MessageIcon icon;
  };

  explicit ScriptedPerson(std::deque<std::optional<engine::Credentials>> answers = {})
      : answers_(std::move(answers)) {}
  std::optional<engine::Credentials> AskCredentials(const std::string& caption,
                                                    const engine::Credentials& current) override;
  engine::NewSenderAnswer AskNewSender(const std::string&) override {
    return engine::NewSenderAnswer::Ignore;
  }
  void ShowMessage(const std::string& text, const std::string& caption,
                   engine::MessageIcon icon) override;

  void SetAnswers(std::deque<std::optional<engine::Credentials>> answers);
  std::vector<Prompt> Prompts() const;
  std::vector<Box> Boxes() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<engine::Credentials>> answers_;  // out of answers: Cancel
  std::vector<Prompt> prompts_;
  std::vector<Box> boxes_;
};

class ScriptedBatch : public engine::BatchProcessor {
 public:
  explicit ScriptedBatch(std::vector<uint8_t> verdicts = {}) : verdicts_(std::move(verdicts)) {}
  engine::BatchOutcome JudgeBatch(const engine::BatchAccount& account,
                                  const std::vector<engine::FetchedMessage>& messages) override;
  void SetVerdicts(std::vector<uint8_t> verdicts);
  // What every batch reports it could not do (BatchOutcome::problem).
  void SetProblem(std::string problem);
  // Holds every batch until Release, as a batch waiting for the person would.
  void HoldUntilReleased();
  void Release();

  int Calls() const;
  std::vector<engine::FetchedMessage> Given() const;
  engine::BatchAccount Account() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  std::vector<uint8_t> verdicts_;
  std::string problem_;
  int calls_ = 0;
  std::vector<engine::FetchedMessage> given_;
  engine::BatchAccount account_;
};

// Connects and runs the session's step chain to its end; nothing more when the
// connection fails (the session's status says why).
void RunToEnd(engine::MailboxSession& session);

// The services' connect for a session over a connection the test made beforehand (a
// scripted server of its own): the first connect takes it, a later one gets none.
engine::ConnectionFactory HandOver(std::unique_ptr<engine::Connection> connection);

// One session with its scripted peers, for conversation tests: fill script, adjust config,
// then Run (connect, start, wait) or Make and drive the operations by hand.
struct SessionRig {
  explicit SessionRig(char kind);
  std::unique_ptr<engine::MailboxSession> Make();
  // Connects and runs the step chain to its end; the session is kept for inspection.
  engine::MailboxSession& Run();
  // Whether the conversation went as scripted (the reason otherwise).
  ::testing::AssertionResult Played() const;

  std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>();
  ScriptedPerson person;
  ScriptedBatch batch;
  engine::SessionConfig config;
  engine::DeleteBatchGate beforeDeleteAll;
  engine::DeleteGroupGate deleteGroups;
  std::unique_ptr<engine::MailboxSession> session;
};

}  // namespace testsupport
