#include "mailfilter/ui/mail_body_dialog.h"

#include "mailfilter/ui/control_texts.h"
#include "ui_mail_body_dialog.h"

namespace ui {

MailBodyDialog::MailBodyDialog(const lang::LanguageTexts& texts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::MailBodyDialog>()), texts_(texts) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  ui_->cutNote->setVisible(false);
  connect(ui_->okButton, &QPushButton::clicked, this, &MailBodyDialog::accept);
}

MailBodyDialog::~MailBodyDialog() = default;

void MailBodyDialog::SetBody(const std::string& body) {
  // Plain text on purpose: the body is a stranger's mail and must not be rendered.
  ui_->bodyText->setPlainText(QString::fromStdString(body));
}

void MailBodyDialog::SetNote(const std::string& note) {
  ui_->cutNote->setText(QString::fromStdString(note));
  ui_->cutNote->setVisible(!note.empty());
}

QPlainTextEdit* MailBodyDialog::BodyField() const { return ui_->bodyText; }
QLabel* MailBodyDialog::NoteLabel() const { return ui_->cutNote; }

void MailBodyDialog::showEvent(QShowEvent* event) {
  ApplyControlTexts(texts_, *this, kFirstTextId, {texts_.TitleControlId(), 1});
  QDialog::showEvent(event);
}

}  // namespace ui
