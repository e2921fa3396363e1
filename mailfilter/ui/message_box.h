// The message boxes of the mail filter's windows: one function for every icon the
// program uses, always kept above other windows (the program has no visible main window,
// so a box must not hide behind the user's other programs).
#pragma once

#include <string>

#include "mailfilter/engine/person.h"

class QWidget;

namespace ui {

// The caption of the boxes that name the program itself.
inline constexpr const char* kProgramCaption = "Tolvane";

// Shows text with an OK button, modally (through RunModal). Error and Stop both show the
// critical icon, Exclamation the warning icon.
void ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                    engine::MessageIcon icon);

}  // namespace ui
