#include "mailfilter/ui/delete_account_page.h"

#include <QTableWidget>

#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/account_list.h"
#include "ui_delete_account_page.h"

namespace ui {

DeleteAccountPage::DeleteAccountPage(store::AppState& app, QWidget* parent)
    : AccountListPage(app, {kFirstTextId, kFirstHeaderTextId, 1021}, parent),
      ui_(std::make_unique<Ui::DeleteAccountPage>()) {
  ui_->setupUi(this);
  Attach(ui_->accountList, ui_->deleteButton);
}

DeleteAccountPage::~DeleteAccountPage() = default;

void DeleteAccountPage::OnAction() {
  QTableWidget& list = *ui_->accountList;
  store::AccountStore accounts(app_.installPath);
  for (int row = FirstSelectedRow(list); row >= 0; row = FirstSelectedRow(list)) {
    const int32_t offset = AccountRowOffset(list, row);
    list.removeRow(row);
    accounts.MarkDeleted(offset);
  }
  ui_->deleteButton->setEnabled(false);
}

}  // namespace ui
