#include "mailfilter/ui/delete_account_page.h"

#include <QMouseEvent>

#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/account_list.h"
#include "mailfilter/ui/control_texts.h"
#include "ui_delete_account_page.h"

namespace ui {

DeleteAccountPage::DeleteAccountPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent), ui_(std::make_unique<Ui::DeleteAccountPage>()), app_(app) {
  ui_->setupUi(this);
  PrepareAccountList(*ui_->accountList, width());
  FillAccountList(*ui_->accountList, app_.InstallPath);
  ui_->accountList->viewport()->installEventFilter(this);
  connect(ui_->deleteButton, &QPushButton::clicked, this, &DeleteAccountPage::DeleteSelected);
}

DeleteAccountPage::~DeleteAccountPage() = default;

QTableWidget* DeleteAccountPage::AccountList() const { return ui_->accountList; }
QPushButton* DeleteAccountPage::DeleteButton() const { return ui_->deleteButton; }

void DeleteAccountPage::OnVisibilityChanged(bool) {
  FillAccountList(*ui_->accountList, app_.InstallPath);
  ApplyControlTexts(app_.Texts, *this, kFirstTextId, {1021});
  ApplyAccountListHeaders(*ui_->accountList, app_.Texts, kFirstHeaderTextId);
}

bool DeleteAccountPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->accountList->viewport() && event->type() == QEvent::MouseButtonPress) {
    QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    ui_->deleteButton->setEnabled(ui_->accountList->indexAt(at).isValid());
  }
  return ConfigPage::eventFilter(watched, event);
}

void DeleteAccountPage::DeleteSelected() {
  QTableWidget& list = *ui_->accountList;
  store::AccountStore accounts(app_.InstallPath);
  for (int row = FirstSelectedRow(list); row >= 0; row = FirstSelectedRow(list)) {
    const int32_t offset = AccountRowOffset(list, row);
    list.removeRow(row);
    accounts.MarkDeleted(offset);
  }
  ui_->deleteButton->setEnabled(false);
}

}  // namespace ui
