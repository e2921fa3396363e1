#include "mailfilter/ui/gui_person.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>

#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/modal.h"
#include "mailfilter/ui/new_user_prompt.h"

namespace ui {

GuiPerson::GuiPerson(const lang::LanguageTexts& texts) : texts_(texts) {}

GuiPerson::~GuiPerson() { Abandon(); }

void GuiPerson::Abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  answered_.notify_all();
}

template <class Result>
Result GuiPerson::Ask(std::function<Result()> ask, Result fallback) {
  if (abandoned_) return fallback;
  if (QThread::currentThread() == context_.thread()) return ask();
  // A queued call and a wait of our own rather than a blocking queued call: when the
  // program ends, the GUI thread stops taking events and waits for the engine threads,
  // and Abandon must then be able to release a thread that waits here.
  struct Answer {
    bool done = false;
    Result result;
  };
  auto answer = std::make_shared<Answer>(Answer{false, fallback});
  QMetaObject::invokeMethod(
      &context_,
      [this, answer, ask] {
        Result result = abandoned_ ? answer->result : ask();
        {
          std::lock_guard lock(mutex_);
          answer->result = std::move(result);
          answer->done = true;
        }
        answered_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return answer->done || abandoned_; });
  return answer->done ? answer->result : fallback;
}

int GuiPerson::RunPrompt(QDialog& prompt) {
  constexpr int kCascade = 40;  // about a title bar's height, so each caption stays readable
  prompt.adjustSize();
  const QScreen* screen = prompt.screen() ? prompt.screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    QPoint at = area.center() - QPoint(prompt.width() / 2, prompt.height() / 2) +
                QPoint(kCascade, kCascade) * openPrompts_;
    // Many prompts at once start again at the top rather than leave the screen.
    if (at.y() + prompt.height() > area.bottom() || at.x() + prompt.width() > area.right())
      at = area.topLeft() + QPoint(kCascade, kCascade) * (openPrompts_ % 4);
    prompt.move(at);
  }
  ++openPrompts_;
  const int result = RunModal(prompt);
  --openPrompts_;
  return result;
}

std::optional<engine::Credentials> GuiPerson::AskCredentials(const std::string& caption,
                                                             const engine::Credentials& current) {
  using Answer = std::optional<engine::Credentials>;
  std::function<Answer()> ask = [this, caption, current]() -> Answer {
    CredentialsPrompt prompt(texts_);
    prompt.SetCaption(caption);
    prompt.SetUserName(current.userName);
    prompt.SetPassword(current.password);
    if (RunPrompt(prompt) != QDialog::Accepted || abandoned_) return std::nullopt;
    return engine::Credentials{prompt.UserName(), prompt.Password()};
  };
  return Ask<Answer>(ask, std::nullopt);
}

engine::NewSenderAnswer GuiPerson::AskNewSender(const std::string& question) {
  std::function<engine::NewSenderAnswer()> ask = [this, question] {
    NewUserPrompt prompt(texts_);
    prompt.SetQuestion(question);
    int result = RunPrompt(prompt);
    // A prompt closed because the program ends is no answer of the person's.
    return abandoned_ ? engine::NewSenderAnswer::Ignore : NewUserPrompt::AnswerOf(result);
  };
  return Ask<engine::NewSenderAnswer>(ask, engine::NewSenderAnswer::Ignore);
}

void GuiPerson::ShowMessage(const std::string& text, const std::string& caption,
                            engine::MessageIcon icon) {
  std::function<bool()> show = [text, caption, icon] {
    ShowMessageBox(nullptr, text, caption, icon);
    return true;
  };
  Ask<bool>(show, false);
}

}  // namespace ui
