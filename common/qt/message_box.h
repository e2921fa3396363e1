// A message box with one OK button, kept above other windows: neither program has a
// visible main window, so a box must not hide behind the user's other programs or behind
// the topmost dialog that waits for it.
#pragma once

#include <QMessageBox>
#include <string>

class QWidget;

namespace qtui {

// Shows text (CR LF line breaks allowed) modally, through RunModal.
void ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                    QMessageBox::Icon icon);

}  // namespace qtui
