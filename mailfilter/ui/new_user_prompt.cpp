#include "mailfilter/ui/new_user_prompt.h"

#include "mailfilter/ui/control_texts.h"
#include "ui_new_user_prompt.h"

namespace ui {

NewUserPrompt::NewUserPrompt(const lang::LanguageTexts& texts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::NewUserPrompt>()), texts_(texts) {
  ui_->setupUi(this);
  // The question comes while the person is busy elsewhere: it must not open underneath.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(ui_->friendButton, &QPushButton::clicked, this, [this] { done(kFriend); });
  connect(ui_->blockButton, &QPushButton::clicked, this, [this] { done(kBlock); });
  connect(ui_->ignoreButton, &QPushButton::clicked, this, [this] { done(kIgnore); });
}

NewUserPrompt::~NewUserPrompt() = default;

void NewUserPrompt::SetQuestion(const std::string& question) {
  ui_->questionLabel->setText(ToQt(question));
}

engine::NewSenderAnswer NewUserPrompt::AnswerOf(int resultCode) {
  if (resultCode == kFriend) return engine::NewSenderAnswer::Friend;
  if (resultCode == kIgnore) return engine::NewSenderAnswer::Ignore;
  return engine::NewSenderAnswer::Block;
}

QPushButton* NewUserPrompt::Button(int controlId) const {
  switch (controlId) {
    case kFriend:
      return ui_->friendButton;
    case kBlock:
      return ui_->blockButton;
    case kIgnore:
      return ui_->ignoreButton;
  }
  return nullptr;
}

void NewUserPrompt::reject() { done(kBlock); }

void NewUserPrompt::showEvent(QShowEvent* event) {
  ApplyControlTexts(texts_, *this, kFirstTextId, {texts_.TitleControlId(), 1, 2, 5});
  QDialog::showEvent(event);
}

}  // namespace ui
