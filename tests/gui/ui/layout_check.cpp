#include "tests/gui/ui/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextEdit>

namespace uitest {
namespace {

std::string Name(const QWidget& w) {
  std::string text;
  if (auto* label = qobject_cast<const QLabel*>(&w)) text = label->text().toStdString();
  if (auto* button = qobject_cast<const QAbstractButton*>(&w)) text = button->text().toStdString();
  if (auto* group = qobject_cast<const QGroupBox*>(&w)) text = group->title().toStdString();
  return std::string(w.metaObject()->className()) + " " + w.objectName().toStdString() +
         (text.empty() ? "" : " \"" + text + "\"");
}

// A control a person reads or uses, not a part of another one (a scroll area's viewport
// and bars, a table's header, a combo box's line edit).
bool IsControl(const QWidget& w) {
  for (const QWidget* up = w.parentWidget(); up; up = up->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(up) || qobject_cast<const QComboBox*>(up) ||
        qobject_cast<const QAbstractSpinBox*>(up))
      return false;
  }
  if (qobject_cast<const QHeaderView*>(&w)) return false;
  return qobject_cast<const QLabel*>(&w) || qobject_cast<const QAbstractButton*>(&w) ||
         qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QComboBox*>(&w) ||
         qobject_cast<const QAbstractScrollArea*>(&w) || qobject_cast<const QGroupBox*>(&w) ||
         qobject_cast<const QAbstractSpinBox*>(&w);
}

// The width the control's text needs, or -1 when it holds no text to check.
int NeededWidth(const QWidget& w) {
  if (auto* label = qobject_cast<const QLabel*>(&w)) {
    if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) return -1;
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    const QMargins m = label->contentsMargins();
    return widest + m.left() + m.right() + std::max(label->indent(), 0) + 2 * label->margin();
  }
  if (qobject_cast<const QPushButton*>(&w) || qobject_cast<const QCheckBox*>(&w) ||
      qobject_cast<const QRadioButton*>(&w)) {
    auto* button = static_cast<const QAbstractButton*>(&w);
    return button->text().isEmpty() ? -1 : button->sizeHint().width();
  }
  if (auto* group = qobject_cast<const QGroupBox*>(&w)) {
    if (group->title().isEmpty()) return -1;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    return label.left() + group->fontMetrics().horizontalAdvance(group->title());
  }
  return -1;
}

}  // namespace

std::vector<std::string> LayoutFaults(QWidget& window) {
  std::vector<std::string> faults;
  std::vector<QWidget*> controls;
  for (QWidget* w : window.findChildren<QWidget*>())
    if (w->isVisibleTo(&window) && IsControl(*w)) controls.push_back(w);
  for (QWidget* w : controls) {
    const int needed = NeededWidth(*w);
    if (needed > w->width())
      faults.push_back(Name(*w) + ": text needs " + std::to_string(needed) + " px, has " +
                       std::to_string(w->width()));
  }
  // Controls side by side in one parent must not cover each other.
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* a = controls[i];
      QWidget* b = controls[j];
      if (a->parentWidget() != b->parentWidget()) continue;
      if (a->geometry().intersects(b->geometry()))
        faults.push_back(Name(*a) + " and " + Name(*b) + " overlap");
    }
  }
  return faults;
}

}  // namespace uitest
