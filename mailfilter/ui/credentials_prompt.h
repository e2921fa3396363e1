// The "User name and password required" dialog in which a mail session asks for the
// credentials an account does not store (template 159).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "common/language_texts.h"

class QLineEdit;
namespace Ui {
class CredentialsPrompt;
}

namespace ui {

class CredentialsPrompt : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 12000;

  explicit CredentialsPrompt(const lang::LanguageTexts& texts, QWidget* parent = nullptr);
  ~CredentialsPrompt() override;

  // The caller's values, put into the caption and the fields at once.
  void SetCaption(const std::string& caption);
  void SetUserName(const std::string& userName);
  void SetPassword(const std::string& password);

  // The values taken from the fields by OK; unchanged by Cancel.
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }

  QLineEdit* UserNameEdit() const;
  QLineEdit* PasswordEdit() const;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::CredentialsPrompt> ui_;
  const lang::LanguageTexts& texts_;
  std::string userName_;
  std::string password_;
};

}  // namespace ui
