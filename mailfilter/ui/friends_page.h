// Page 6 of the configuration window, "Friends List": the rules of "Friend List.jov".
#pragma once

#include <memory>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/sender_list_page.h"

namespace Ui {
class FriendsPage;
}

namespace ui {

class FriendsPage : public SenderListPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 7001;
  static constexpr int kHeaderTextId = 7004;

  FriendsPage(store::AppState& app, QWidget* parent = nullptr);
  ~FriendsPage() override;

 private:
  std::unique_ptr<Ui::FriendsPage> ui_;
};

}  // namespace ui
