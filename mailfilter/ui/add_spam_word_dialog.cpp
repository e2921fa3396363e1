#include "mailfilter/ui/add_spam_word_dialog.h"

#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/number_field.h"
#include "ui_add_spam_word_dialog.h"

namespace ui {

AddSpamWordDialog::AddSpamWordDialog(const lang::LanguageTexts& texts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AddSpamWordDialog>()), texts_(texts) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  MakeDigitsOnly(*ui_->valueEdit);
  connect(ui_->wordEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui_->okButton->setEnabled(!text.isEmpty()); });
  connect(ui_->okButton, &QPushButton::clicked, this, &AddSpamWordDialog::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &AddSpamWordDialog::reject);
  ApplyTexts();
}

AddSpamWordDialog::~AddSpamWordDialog() = default;

void AddSpamWordDialog::Clear() {
  ui_->wordEdit->clear();
  ui_->valueEdit->clear();
  ui_->okButton->setEnabled(false);
  ui_->wordEdit->setFocus();
}

QLineEdit* AddSpamWordDialog::WordField() const { return ui_->wordEdit; }
QLineEdit* AddSpamWordDialog::ValueField() const { return ui_->valueEdit; }
QPushButton* AddSpamWordDialog::OkButton() const { return ui_->okButton; }

void AddSpamWordDialog::accept() {
  // The default button also answers Return while OK is disabled: no word, no result.
  if (ui_->wordEdit->text().isEmpty()) return;
  expression_ = FromQt(ui_->wordEdit->text());
  value_ = FieldValue(*ui_->valueEdit);
  QDialog::accept();
}

void AddSpamWordDialog::showEvent(QShowEvent* event) {
  ApplyTexts();
  QDialog::showEvent(event);
}

void AddSpamWordDialog::ApplyTexts() {
  ApplyControlTexts(texts_, *this, kFirstTextId, {texts_.TitleControlId(), 1005, 1007, 1, 2});
}

}  // namespace ui
