// Page 3 of the configuration window, "Delete account": an empty page for now; the account and
// sender pages replace it.
#pragma once

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

namespace ui {

class DeleteAccountPage : public ConfigPage {
  Q_OBJECT

 public:
  DeleteAccountPage(store::AppState& app, QWidget* parent = nullptr);

 protected:
  void OnVisibilityChanged(bool) override {}

 private:
  store::AppState& app_;
};

}  // namespace ui
