#include "mailfilter/ui/delete_account_page.h"

namespace ui {

DeleteAccountPage::DeleteAccountPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent), app_(app) {
  setMinimumSize(498, 288);
  (void)app_;
}

}  // namespace ui
