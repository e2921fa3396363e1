#include "mailfilter/ui/change_account_page.h"

#include <QMouseEvent>

#include "mailfilter/ui/account_list.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/control_texts.h"
#include "ui_change_account_page.h"

namespace ui {

ChangeAccountPage::ChangeAccountPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent), ui_(std::make_unique<Ui::ChangeAccountPage>()), app_(app) {
  ui_->setupUi(this);
  PrepareAccountList(*ui_->accountList, width());
  FillAccountList(*ui_->accountList, app_.InstallPath);
  ui_->accountList->viewport()->installEventFilter(this);
  connect(ui_->changeButton, &QPushButton::clicked, this, &ChangeAccountPage::Change);
}

ChangeAccountPage::~ChangeAccountPage() = default;

QTableWidget* ChangeAccountPage::AccountList() const { return ui_->accountList; }
QPushButton* ChangeAccountPage::ChangeButton() const { return ui_->changeButton; }

void ChangeAccountPage::OnVisibilityChanged(bool) {
  FillAccountList(*ui_->accountList, app_.InstallPath);
  ApplyControlTexts(app_.Texts, *this, kFirstTextId, {1020});
  ApplyAccountListHeaders(*ui_->accountList, app_.Texts, kFirstHeaderTextId);
}

bool ChangeAccountPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->accountList->viewport() && event->type() == QEvent::MouseButtonPress) {
    QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    ui_->changeButton->setEnabled(ui_->accountList->indexAt(at).isValid());
  }
  return ConfigPage::eventFilter(watched, event);
}

// The account page takes over in edit mode; this page counts as the one it came from.
void ChangeAccountPage::Change() {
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
