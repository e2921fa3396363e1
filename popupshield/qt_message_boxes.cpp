#include "popupshield/qt_message_boxes.h"

#include <QMessageBox>

namespace shield {

void QtMessageBoxes::Show(const std::string& caption, const std::string& text, MessageIcon icon) {
  QMessageBox box(
      icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning,
      QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}

}  // namespace shield
