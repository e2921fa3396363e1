#include "mailfilter/ui/friends_page.h"

namespace ui {

FriendsPage::FriendsPage(store::AppState& app, QWidget* parent) : ConfigPage(parent), app_(app) {
  setMinimumSize(498, 288);
  (void)app_;
}

}  // namespace ui
