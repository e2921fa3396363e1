// The "New User" dialog: what to do with a sender on neither list (template 161).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "common/language_texts.h"
#include "mailfilter/engine/person.h"

class QPushButton;
namespace Ui {
class NewUserPrompt;
}

namespace ui {

class NewUserPrompt : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 10000;
  // The dialog's result codes are its buttons' control ids.
  static constexpr int kFriend = 1;
  static constexpr int kBlock = 2;
  static constexpr int kIgnore = 5;

  explicit NewUserPrompt(const lang::LanguageTexts& texts, QWidget* parent = nullptr);
  ~NewUserPrompt() override;

  void SetQuestion(const std::string& question);
  // The answer a result code stands for: every code but Friend and Ignore is Block, so the
  // close box and Esc block the sender.
  static engine::NewSenderAnswer AnswerOf(int resultCode);

  QPushButton* Button(int controlId) const;

  // Esc and the close box.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::NewUserPrompt> ui_;
  const lang::LanguageTexts& texts_;
};

}  // namespace ui
