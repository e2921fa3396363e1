#include "mailfilter/ui/credentials_prompt.h"

#include "mailfilter/ui/control_texts.h"
#include "ui_credentials_prompt.h"

namespace ui {

CredentialsPrompt::CredentialsPrompt(const lang::LanguageTexts& texts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CredentialsPrompt>()), texts_(texts) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(ui_->okButton, &QPushButton::clicked, this, &CredentialsPrompt::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CredentialsPrompt::reject);
}

CredentialsPrompt::~CredentialsPrompt() = default;

void CredentialsPrompt::SetCaption(const std::string& caption) { setWindowTitle(ToQt(caption)); }

void CredentialsPrompt::SetUserName(const std::string& userName) {
  userName_ = userName;
  ui_->userNameEdit->setText(QString::fromStdString(userName));
}

void CredentialsPrompt::SetPassword(const std::string& password) {
  password_ = password;
  ui_->passwordEdit->setText(QString::fromStdString(password));
}

QLineEdit* CredentialsPrompt::UserNameEdit() const { return ui_->userNameEdit; }
QLineEdit* CredentialsPrompt::PasswordEdit() const { return ui_->passwordEdit; }

void CredentialsPrompt::accept() {
  userName_ = FromQt(ui_->userNameEdit->text());
  password_ = FromQt(ui_->passwordEdit->text());
  QDialog::accept();
}

void CredentialsPrompt::showEvent(QShowEvent* event) {
  // The caller's caption is the default of the caption's text.
  ApplyControlTexts(texts_, *this, kFirstTextId, {texts_.TitleControlId(), 1005, 1007, 1, 2});
  QDialog::showEvent(event);
}

}  // namespace ui
