#include "mailfilter/ui/config_page.h"

#include <QHideEvent>
#include <QShowEvent>

namespace ui {

void ConfigPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) OnVisibilityChanged(true);
}

void ConfigPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) OnVisibilityChanged(false);
}

}  // namespace ui
