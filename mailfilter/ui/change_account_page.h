// Page 2 of the configuration window, "View or Change existing e-mail account": an empty page for
// now; the account and sender pages replace it.
#pragma once

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

namespace ui {

class ChangeAccountPage : public ConfigPage {
  Q_OBJECT

 public:
  ChangeAccountPage(store::AppState& app, QWidget* parent = nullptr);

 protected:
  void OnVisibilityChanged(bool) override {}

 private:
  store::AppState& app_;
};

}  // namespace ui
