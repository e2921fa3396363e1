#include "common/qt/control_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include "common/qt/qt_text.h"

namespace qtui {

int ControlIdOf(const QWidget& control) {
  QVariant id = control.property(kControlIdProperty);
  return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControl(const QWidget& window, int controlId) {
  if (controlId == 0) return nullptr;
  // A window may own windows of its own (a page keeps a dialog, a dialog a message box)
  // whose controls reuse its ids; those belong to the other window, not this one.
  const QWidget* home = window.window();
  const QList<QWidget*> children = window.findChildren<QWidget*>();
  for (QWidget* child : children) {
    if (child->window() == home && ControlIdOf(*child) == controlId) return child;
  }
  return nullptr;
}

ControlTexts::ControlTexts(QWidget& window, int titleId) : window_(window), titleId_(titleId) {}

void ControlTexts::SetTitle(const std::string& text) { window_.setWindowTitle(ToQt(text)); }

void ControlTexts::SetControlText(int controlId, const std::string& text) {
  if (controlId == titleId_) {
    SetTitle(text);
    return;
  }
  QWidget* control = FindControl(window_, controlId);
  QString value = ToQt(text);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(value);
  }
}

std::string ControlTexts::Text(int controlId) const {
  if (controlId == titleId_) return FromQt(window_.windowTitle());
  QWidget* control = FindControl(window_, controlId);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return FromQt(button->text());
  if (auto* label = qobject_cast<QLabel*>(control)) return FromQt(label->text());
  if (auto* group = qobject_cast<QGroupBox*>(control)) return FromQt(group->title());
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return FromQt(edit->text());
  return {};
}

void ApplyControlTexts(const lang::LanguageTexts& texts, QWidget& window, int firstId,
                       const std::vector<int>& controlIds) {
  ControlTexts target(window, texts.TitleControlId());
  std::vector<std::string> defaults;
  defaults.reserve(controlIds.size());
  for (int id : controlIds) defaults.push_back(target.Text(id));
  texts.ApplyControlTexts(target, defaults, firstId, controlIds,
                          static_cast<int>(controlIds.size()));
}

}  // namespace qtui
