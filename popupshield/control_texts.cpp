#include "popupshield/control_texts.h"

#include <QGroupBox>
#include <QVariant>

namespace shield {
namespace {

constexpr const char* kControlIdProperty = "controlId";

// Group boxes show their text as a title; labels and buttons as "text".
const char* TextPropertyOf(const QWidget& control) {
  return qobject_cast<const QGroupBox*>(&control) != nullptr ? "title" : "text";
}

}  // namespace

QWidget* FindControl(const QWidget& window, int id) {
  for (QWidget* child : window.findChildren<QWidget*>()) {
    const QVariant value = child->property(kControlIdProperty);
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

void ControlTexts::SetTitle(const std::string& text) {
  window_.setWindowTitle(QString::fromStdString(text));
}

void ControlTexts::SetControlText(int controlId, const std::string& text) {
  if (QWidget* control = FindControl(window_, controlId)) {
    control->setProperty(TextPropertyOf(*control), QString::fromStdString(text));
  }
}

std::vector<std::string> ControlTexts::CurrentTexts(const std::vector<int>& controlIds) const {
  std::vector<std::string> texts;
  texts.reserve(controlIds.size());
  for (int id : controlIds) {
    if (id == titleId_) {
      texts.push_back(window_.windowTitle().toStdString());
    } else if (const QWidget* control = FindControl(window_, id)) {
      texts.push_back(control->property(TextPropertyOf(*control)).toString().toStdString());
    } else {
      texts.emplace_back();
    }
  }
  return texts;
}

void ApplyDialogTexts(QWidget& window, const lang::LanguageTexts& texts, int firstId,
                      const std::vector<int>& controlIds) {
  ControlTexts target(window, texts.TitleControlId());
  texts.ApplyControlTexts(target, target.CurrentTexts(controlIds), firstId, controlIds,
                          static_cast<int>(controlIds.size()));
}

}  // namespace shield
