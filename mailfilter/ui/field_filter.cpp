#include "mailfilter/ui/field_filter.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMetaObject>

#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/message_box.h"

namespace ui {

FieldFilter::FieldFilter(QLineEdit& field, store::FilterMode mode, std::string extraAllowed,
                         const lang::LanguageTexts& texts)
    : QObject(&field),
      field_(field),
      mode_(mode),
      extraAllowed_(std::move(extraAllowed)),
      texts_(texts) {
  field_.installEventFilter(this);
}

bool FieldFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &field_ && event->type() == QEvent::FocusOut && !running_) {
    // The field's own context menu takes the focus only for a moment; the text is not done.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) Run();
  }
  return QObject::eventFilter(watched, event);
}

bool FieldFilter::Run() {
  const std::string text = FromQt(field_.text());
  if (text.empty()) return false;
  store::FilterResult result = store::CharacterFilter(text, mode_, extraAllowed_);
  if (!result.removed) return false;
  running_ = true;
  // The text is cleaned before the box shows, so whatever reads the field meanwhile (a
  // button whose click took the focus) reads the cleaned text.
  field_.setText(ToQt(result.text));
  Tell();
  running_ = false;
  // The focus goes back once the focus change that ran the filter is complete: done at
  // once, that change would take the focus away again and clear the selection.
  QMetaObject::invokeMethod(
      &field_,
      [field = &field_] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
      },
      Qt::QueuedConnection);
  return true;
}

void FieldFilter::Tell() {
  std::string message;
  if (mode_ == store::FilterMode::UserName) {
    message = texts_.GetText(store::kInvalidUserNameTextId, store::kInvalidUserNameText);
  } else if (mode_ == store::FilterMode::ServerName) {
    message = texts_.GetText(store::kInvalidServerNameTextId, store::kInvalidServerNameText);
  } else {
    return;
  }
  lang::ExpandLineBreaks(message);
  ShowMessageBox(field_.window(), message, kProgramCaption, engine::MessageIcon::Information);
}

}  // namespace ui
