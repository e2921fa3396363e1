// The icons compiled into the program (resources/mailfilter/mailfilter.qrc).
#pragma once

#include <QIcon>

namespace ui {

// Registers the compiled-in resources; a static library's resources are not registered
// by themselves. Safe to call more than once.
void InitResources();
// The window icon, large and small.
QIcon ProgramIcon();

}  // namespace ui
