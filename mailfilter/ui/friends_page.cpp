#include "mailfilter/ui/friends_page.h"

#include "mailfilter/store/sender_list_store.h"
#include "ui_friends_page.h"

namespace ui {

FriendsPage::FriendsPage(store::AppState& app, QWidget* parent)
    : SenderListPage(app, store::SenderListStore::kFriendFile,
                     {kFirstTextId, kHeaderTextId, "Friend List"}, parent),
      ui_(std::make_unique<Ui::FriendsPage>()) {
  ui_->setupUi(this);
  // The friend list is not edited in place: a right-click only remembers its row.
  Attach({ui_->frame, ui_->ruleList, ui_->addButton, ui_->deleteButton},
         QStringLiteral("Friends List"));
}

FriendsPage::~FriendsPage() = default;

}  // namespace ui
