#include "mailfilter/ui/change_account_page.h"

#include "mailfilter/ui/account_list.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/config_window.h"
#include "ui_change_account_page.h"

namespace ui {

ChangeAccountPage::ChangeAccountPage(store::AppState& app, QWidget* parent)
    : AccountListPage(app, {kFirstTextId, kFirstHeaderTextId, 1020}, parent),
      ui_(std::make_unique<Ui::ChangeAccountPage>()) {
  ui_->setupUi(this);
  Attach(ui_->accountList, ui_->changeButton);
}

ChangeAccountPage::~ChangeAccountPage() = default;

// The account page takes over in edit mode; this page counts as the one it came from.
void ChangeAccountPage::OnAction() {
  const int row = FirstSelectedRow(*ui_->accountList);
  auto* window = qobject_cast<ConfigWindow*>(this->window());
  if (row < 0 || window == nullptr) return;
  const int32_t offset = AccountRowOffset(*ui_->accountList, row);
  auto* accounts = static_cast<AccountPage*>(window->Page(ConfigWindow::kAccountPage));
  window->SetCurrentPage(ConfigWindow::kChangeAccountPage);
  window->ShowNode(ConfigWindow::kAccountPage);
  ui_->changeButton->setEnabled(false);
  accounts->EditAccount(offset);
}

}  // namespace ui
