#include "mailfilter/ui/message_box.h"

#include "common/qt/message_box.h"

namespace ui {
namespace {

QMessageBox::Icon QtIcon(engine::MessageIcon icon) {
  switch (icon) {
    case engine::MessageIcon::Error:
    case engine::MessageIcon::Stop:
      return QMessageBox::Critical;
    case engine::MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case engine::MessageIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

void ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                    engine::MessageIcon icon) {
  qtui::ShowMessageBox(parent, text, caption, QtIcon(icon));
}

}  // namespace ui
