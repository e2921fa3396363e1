// "Add new spam word": an expression and its spam degree, for the spam word page.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "common/language_texts.h"

class QLineEdit;
class QPushButton;
namespace Ui {
class AddSpamWordDialog;
}

namespace ui {

class AddSpamWordDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 3000;

  explicit AddSpamWordDialog(const lang::LanguageTexts& texts, QWidget* parent = nullptr);
  ~AddSpamWordDialog() override;

  // Empties both fields for the next "Add".
  void Clear();
  // The results of OK.
  const std::string& Expression() const { return expression_; }
  int32_t Value() const { return value_; }

  QLineEdit* WordField() const;
  QLineEdit* ValueField() const;
  QPushButton* OkButton() const;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyTexts();

  std::unique_ptr<Ui::AddSpamWordDialog> ui_;
  const lang::LanguageTexts& texts_;
  std::string expression_;
  int32_t value_ = 0;
};

}  // namespace ui
