#include "mailfilter/ui/resources.h"

#include <QApplication>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitMailFilterResources() { Q_INIT_RESOURCE(mailfilter); }

namespace ui {

void InitResources() {
  static const bool done = [] {
    InitMailFilterResources();
    return true;
  }();
  (void)done;
}

QIcon ProgramIcon() {
  InitResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/mailfilter/icons/window16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/mailfilter/icons/window32.png"), QSize(32, 32));
  return icon;
}

void UseProgramIconForAllWindows() { QApplication::setWindowIcon(ProgramIcon()); }

}  // namespace ui
