#include "mailfilter/ui/account_page.h"

namespace ui {

AccountPage::AccountPage(store::AppState& app, QWidget* parent) : ConfigPage(parent), app_(app) {
  setMinimumSize(498, 288);
  (void)app_;
}

}  // namespace ui
