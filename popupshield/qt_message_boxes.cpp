#include "popupshield/qt_message_boxes.h"

#include <QMessageBox>

namespace shield {

void QtMessageBoxes::Show(const std::string& caption, const std::string& text, MessageIcon icon) {
  QMessageBox box(
      icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::Warning,
      QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
  // The dialogs that raise boxes are kept above other windows; a box without the same
  // rank would open behind the dialog that waits for it.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace shield
