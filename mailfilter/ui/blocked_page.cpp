#include "mailfilter/ui/blocked_page.h"

namespace ui {

BlockedPage::BlockedPage(store::AppState& app, QWidget* parent) : ConfigPage(parent), app_(app) {
  setMinimumSize(498, 288);
  (void)app_;
}

}  // namespace ui
