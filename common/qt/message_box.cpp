#include "common/qt/message_box.h"

#include "common/qt/modal.h"
#include "common/qt/qt_text.h"

namespace qtui {

void ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                    QMessageBox::Icon icon) {
  QMessageBox box(icon, ToQt(caption), ToQt(text), QMessageBox::Ok, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  RunModal(box);
}

}  // namespace qtui
