// "Add Sender" (template 152): a sender name, or "*" for every sender of a domain, and the
// domain, for the friend and blocked list pages.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "common/language_texts.h"

class QLineEdit;
class QPushButton;
namespace Ui {
class AddSenderDialog;
}

namespace ui {

class FieldFilter;

class AddSenderDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 2000;
  static constexpr int kInvalidDomainTextId = 17021;
  static constexpr const char* kInvalidDomainText =
      " is not a vaild domain name (e.g. example.com)";
  static constexpr int kInvalidDomainCaptionId = 17018;
  static constexpr const char* kInvalidDomainCaption = "Invalid Domain Name";

  explicit AddSenderDialog(const lang::LanguageTexts& texts, QWidget* parent = nullptr);
  ~AddSenderDialog() override;

  // Empties both fields for the next "Add".
  void Clear();
  // The results of OK: the sender name ("*" when left empty) and the domain.
  const std::string& SenderName() const { return senderName_; }
  const std::string& Domain() const { return domain_; }

  QLineEdit* SenderField() const;
  QLineEdit* DomainField() const;
  QPushButton* OkButton() const;

  // A domain needs a "." that is neither its first nor its last character; only the first
  // "." is looked at.
  static bool IsAcceptedDomain(const std::string& domain);

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyTexts();

  std::unique_ptr<Ui::AddSenderDialog> ui_;
  const lang::LanguageTexts& texts_;
  FieldFilter* senderFilter_ = nullptr;  // owned by their fields
  FieldFilter* domainFilter_ = nullptr;
  std::string senderName_;
  std::string domain_;
};

}  // namespace ui
