#include "mailfilter/ui/change_account_page.h"

namespace ui {

ChangeAccountPage::ChangeAccountPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent), app_(app) {
  setMinimumSize(498, 288);
  (void)app_;
}

}  // namespace ui
