// Page 7 of the configuration window, "Junk List": an empty page for now; the account and sender
// pages replace it.
#pragma once

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

namespace ui {

class BlockedPage : public ConfigPage {
  Q_OBJECT

 public:
  BlockedPage(store::AppState& app, QWidget* parent = nullptr);

 protected:
  void OnVisibilityChanged(bool) override {}

 private:
  store::AppState& app_;
};

}  // namespace ui
