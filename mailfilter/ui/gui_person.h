// The person interface of the windowed program: each question of an engine thread is
// shown modally on the GUI thread while the engine thread waits for the answer.
#pragma once

#include <QDialog>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/language_texts.h"
#include "mailfilter/engine/person.h"

namespace ui {

class GuiPerson : public engine::Person {
 public:
  // Must be made on the GUI thread: the questions are shown on the thread it was made on.
  explicit GuiPerson(const lang::LanguageTexts& texts);
  ~GuiPerson() override;

  std::optional<engine::Credentials> AskCredentials(const std::string& caption,
                                                    const engine::Credentials& current) override;
  engine::NewSenderAnswer AskNewSender(const std::string& question) override;
  void ShowMessage(const std::string& text, const std::string& caption,
                   engine::MessageIcon icon) override;

  // The program is ending: from now on nobody answers, and engine threads waiting for an
  // answer are released. Credentials count as cancelled, a new sender as ignored (so no
  // list gains a line on the way out) and messages are dropped.
  void Abandon();
  bool Abandoned() const { return abandoned_; }

 private:
  // Runs ask on the GUI thread and waits for it (at once when already there); fallback
  // when the person has gone.
  template <class Result>
  Result Ask(std::function<Result()> ask, Result fallback);

  // Runs a prompt modally where it can be seen: a second mailbox's question, asked while
  // the first still waits, opens further down and right instead of over it.
  int RunPrompt(QDialog& prompt);

  const lang::LanguageTexts& texts_;
  int openPrompts_ = 0;  // GUI thread only
  QObject context_;      // lives on the GUI thread: the target of the queued questions
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
};

}  // namespace ui
