#include "mailfilter/ui/add_sender_dialog.h"

#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/field_filter.h"
#include "mailfilter/ui/message_box.h"
#include "ui_add_sender_dialog.h"

namespace ui {

AddSenderDialog::AddSenderDialog(const lang::LanguageTexts& texts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AddSenderDialog>()), texts_(texts) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // "*" is the wildcard sender; a domain keeps only what a server name may hold.
  senderFilter_ = new FieldFilter(*ui_->senderEdit, store::FilterMode::UserName, "*", texts_);
  domainFilter_ = new FieldFilter(*ui_->domainEdit, store::FilterMode::ServerName, "", texts_);
  connect(ui_->okButton, &QPushButton::clicked, this, &AddSenderDialog::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &AddSenderDialog::reject);
  ApplyTexts();
}

AddSenderDialog::~AddSenderDialog() = default;

void AddSenderDialog::Clear() {
  ui_->senderEdit->clear();
  ui_->domainEdit->clear();
  ui_->senderEdit->setFocus();
}

QLineEdit* AddSenderDialog::SenderField() const { return ui_->senderEdit; }
QLineEdit* AddSenderDialog::DomainField() const { return ui_->domainEdit; }
QPushButton* AddSenderDialog::OkButton() const { return ui_->okButton; }

bool AddSenderDialog::IsAcceptedDomain(const std::string& domain) {
  const size_t dot = domain.find('.');
  return dot != std::string::npos && dot != 0 && dot != domain.size() - 1;
}

void AddSenderDialog::accept() {
  // Return ends the dialog without the field losing the focus: the fields are cleaned
  // here too, so the rule never holds what a focus change would have removed. (A field
  // the focus left is clean already, and Run changes nothing.)
  senderFilter_->Run();
  domainFilter_->Run();
  std::string name = FromQt(ui_->senderEdit->text());
  const std::string domain = FromQt(ui_->domainEdit->text());
  if (!IsAcceptedDomain(domain)) {
    // The dialog stays open for a correction or Cancel.
    ShowMessageBox(this, domain + texts_.GetText(kInvalidDomainTextId, kInvalidDomainText),
                   texts_.GetText(kInvalidDomainCaptionId, kInvalidDomainCaption),
                   engine::MessageIcon::Stop);
    return;
  }
  senderName_ = name.empty() ? "*" : std::move(name);
  domain_ = domain;
  QDialog::accept();
}

void AddSenderDialog::showEvent(QShowEvent* event) {
  ApplyTexts();
  QDialog::showEvent(event);
}

void AddSenderDialog::ApplyTexts() {
  ApplyControlTexts(texts_, *this, kFirstTextId, {texts_.TitleControlId(), 1005, 1007, 1009, 1, 2});
}

}  // namespace ui
