#include "mailfilter/ui/blocked_page.h"

#include <QTableWidget>

#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/sender_edit_delegate.h"
#include "mailfilter/ui/sender_entry_edit.h"
#include "ui_blocked_page.h"

namespace ui {

BlockedPage::BlockedPage(store::AppState& app, QWidget* parent)
    : SenderListPage(app, store::SenderListStore::kBlockedFile,
                     {kFirstTextId, kHeaderTextId, "Blocked List"}, parent),
      ui_(std::make_unique<Ui::BlockedPage>()) {
  ui_->setupUi(this);
  Attach({ui_->frame, ui_->ruleList, ui_->addButton, ui_->deleteButton},
         ToQt(app_.texts.GetText(kHeaderTextId, "Blocked List")));
  delegate_ = new SenderEditDelegate(ui_->ruleList);
  ui_->ruleList->setItemDelegate(delegate_);
  // A click into a row that is already selected edits it, as a right-click does.
  ui_->ruleList->setEditTriggers(QAbstractItemView::SelectedClicked);
  // Judged once the view is done with the editor: the judgement may show a message box.
  connect(delegate_, &SenderEditDelegate::editEnded, this, &BlockedPage::OnEditEnded,
          Qt::QueuedConnection);
}

BlockedPage::~BlockedPage() {
  // The list closes a running edit as it goes; nobody is left to judge it.
  disconnect(delegate_, nullptr, this, nullptr);
}

void BlockedPage::OnRightClick(int row) {
  if (QTableWidgetItem* item = ui_->ruleList->item(row, 0)) ui_->ruleList->editItem(item);
}

void BlockedPage::OnEditEnded(int row, const QString& newText) {
  QTableWidgetItem* item = ui_->ruleList->item(row, 0);
  if (item == nullptr) return;  // the row went while the edit was being closed
  const EntryEdit edit = CheckEntryEdit(newText);
  switch (edit.verdict) {
    case EntryEditVerdict::NotAnEmail:
      ShowMessageBox(this, app_.texts.GetText(kNotAnEmailTextId, kNotAnEmailText),
                     app_.texts.GetText(kInvalidNameCaptionId, kInvalidNameCaption),
                     engine::MessageIcon::Stop);
      break;  // the row still shows its old text
    case EntryEditVerdict::NoDomainDot:
      ShowMessageBox(this, app_.texts.GetText(kNotAnEmailTextId, kNotAnEmailText),
                     app_.texts.GetText(kInvalidDomainCaptionId, kInvalidDomainCaption),
                     engine::MessageIcon::Stop);
      break;
    case EntryEditVerdict::Keep:
    case EntryEditVerdict::Repaired:
      item->setText(edit.text);
      break;
  }
}

}  // namespace ui
