// Page 6 of the configuration window, "Friends List": an empty page for now; the account and sender
// pages replace it.
#pragma once

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

namespace ui {

class FriendsPage : public ConfigPage {
  Q_OBJECT

 public:
  FriendsPage(store::AppState& app, QWidget* parent = nullptr);

 protected:
  void OnVisibilityChanged(bool) override {}

 private:
  store::AppState& app_;
};

}  // namespace ui
