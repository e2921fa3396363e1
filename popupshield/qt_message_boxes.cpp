#include "popupshield/qt_message_boxes.h"

#include "common/qt/message_box.h"

namespace shield {

void QtMessageBoxes::Show(const std::string& caption, const std::string& text, MessageIcon icon) {
  qtui::ShowMessageBox(
      nullptr, text, caption,
      icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning);
}

}  // namespace shield
