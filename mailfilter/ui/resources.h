// The icons compiled into the program (resources/mailfilter/mailfilter.qrc).
#pragma once

#include <QIcon>

namespace ui {

// Registers the compiled-in resources; a static library's resources are not registered
// by themselves. Safe to call more than once.
void InitResources();
// The window icon, large and small.
QIcon ProgramIcon();
// Makes it the icon of every window that sets none of its own (the prompts, the message
// boxes such as "Login Faild"), instead of the desktop's generic one.
void UseProgramIconForAllWindows();

}  // namespace ui
