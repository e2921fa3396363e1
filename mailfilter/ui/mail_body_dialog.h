// "Mail Body": the stored text of one judged message, read-only (template 165).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "common/language_texts.h"

class QLabel;
class QPlainTextEdit;
namespace Ui {
class MailBodyDialog;
}

namespace ui {

class MailBodyDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 17012;

  explicit MailBodyDialog(const lang::LanguageTexts& texts, QWidget* parent = nullptr);
  ~MailBodyDialog() override;

  void SetBody(const std::string& body);
  // A line under the text (where the whole message is when the text was cut); an empty
  // note hides the line.
  void SetNote(const std::string& note);
  QPlainTextEdit* BodyField() const;
  QLabel* NoteLabel() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::MailBodyDialog> ui_;
  const lang::LanguageTexts& texts_;
};

}  // namespace ui
