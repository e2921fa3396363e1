#include "tests/support/session_rig.h"

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"

namespace testsupport {

std::optional<engine::Credentials> ScriptedPerson::AskCredentials(
    const std::string& caption, const engine::Credentials& current) {
  std::lock_guard lock(mutex_);
  prompts_.push_back({caption, current});
  if (answers_.empty()) return std::nullopt;
  std::optional<engine::Credentials> answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedPerson::ShowMessage(const std::string& text, const std::string& caption,
                                 engine::MessageIcon icon) {
  std::lock_guard lock(mutex_);
  boxes_.push_back({text, caption, icon});
}

void ScriptedPerson::SetAnswers(std::deque<std::optional<engine::Credentials>> answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
}

std::vector<ScriptedPerson::Prompt> ScriptedPerson::Prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

std::vector<ScriptedPerson::Box> ScriptedPerson::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

engine::BatchOutcome ScriptedBatch::JudgeBatch(
    const engine::BatchAccount& account, const std::vector<engine::FetchedMessage>& messages) {
  std::unique_lock lock(mutex_);
  ++calls_;
  account_ = account;
  given_ = messages;
  released_.wait(lock, [this] { return !hold_; });
  std::vector<uint8_t> verdicts = verdicts_;
  verdicts.resize(messages.size(), engine::kKeep);
  return {verdicts, {}, problem_};
}

void ScriptedBatch::SetProblem(std::string problem) {
  std::lock_guard lock(mutex_);
  problem_ = std::move(problem);
}

void ScriptedBatch::SetVerdicts(std::vector<uint8_t> verdicts) {
  std::lock_guard lock(mutex_);
  verdicts_ = std::move(verdicts);
}

void ScriptedBatch::HoldUntilReleased() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void ScriptedBatch::Release() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
}

int ScriptedBatch::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<engine::FetchedMessage> ScriptedBatch::Given() const {
  std::lock_guard lock(mutex_);
  return given_;
}

engine::BatchAccount ScriptedBatch::Account() const {
  std::lock_guard lock(mutex_);
  return account_;
}

SessionRig::SessionRig(char kind) {
  config.protocol = &engine::ProtocolForLetter(kind);
  config.accountName = "Home";
  config.host = "mail.example";
  config.userName = "bob";
  config.password = "secret";
  config.port = config.protocol->defaultPort;
  config.timeoutMs = 200;  // a silent server ends the session quickly
}

std::unique_ptr<engine::MailboxSession> SessionRig::Make() {
  engine::SessionServices services;
  services.person = &person;
  services.batch = &batch;
  services.connect = script->Factory();
  services.beforeDeleteAll = beforeDeleteAll;
  services.deleteGroups = deleteGroups;
  return engine::MakeSession(config, std::move(services));
}

engine::ConnectionFactory HandOver(std::unique_ptr<engine::Connection> connection) {
  auto held = std::make_shared<std::unique_ptr<engine::Connection>>(std::move(connection));
  return [held](const std::string&, int, int, engine::TlsMode, std::string*) {
    return std::move(*held);
  };
}

void RunToEnd(engine::MailboxSession& session) {
  if (session.Connect()) {
    session.StartStep();
    session.WaitUntilFinished();
  }
}

engine::MailboxSession& SessionRig::Run() {
  session = Make();
  RunToEnd(*session);
  return *session;
}

::testing::AssertionResult SessionRig::Played() const {
  if (!script->Mismatch().empty())
    return ::testing::AssertionFailure() << script->Mismatch() << "\nsent:\n" << script->Sent();
  if (!script->Complete())
    return ::testing::AssertionFailure() << "script not played to its end; sent:\n"
                                         << script->Sent();
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
