#include "mailfilter/ui/account_list_page.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "mailfilter/ui/account_list.h"
#include "mailfilter/ui/control_texts.h"

namespace ui {

AccountListPage::AccountListPage(store::AppState& app, TextIds texts, QWidget* parent)
    : ConfigPage(parent), app_(app), texts_(texts) {}

AccountListPage::~AccountListPage() = default;

void AccountListPage::Attach(QTableWidget* list, QPushButton* action) {
  list_ = list;
  action_ = action;
  PrepareAccountList(*list_, width());
  FillAccountList(*list_, app_.installPath);
  list_->viewport()->installEventFilter(this);
  connect(action_, &QPushButton::clicked, this, &AccountListPage::OnAction);
  // A row chosen with the arrow keys counts as one chosen with the mouse.
  connect(list_, &QTableWidget::itemSelectionChanged, this,
          [this] { action_->setEnabled(!list_->selectedItems().isEmpty()); });
}

void AccountListPage::OnVisibilityChanged(bool) {
  FillAccountList(*list_, app_.installPath);
  ApplyControlTexts(app_.texts, *this, texts_.first, {texts_.buttonControlId});
  ApplyAccountListHeaders(*list_, app_.texts, texts_.header);
}

bool AccountListPage::eventFilter(QObject* watched, QEvent* event) {
  if (list_ != nullptr && watched == list_->viewport() &&
      event->type() == QEvent::MouseButtonPress) {
    QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    action_->setEnabled(list_->indexAt(at).isValid());
  }
  return ConfigPage::eventFilter(watched, event);
}

}  // namespace ui
