#include "mailfilter/ui/sender_list_page.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/ui/account_list.h"
#include "mailfilter/ui/add_sender_dialog.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/long_entries.h"
#include "mailfilter/ui/modal.h"

namespace ui {
namespace {

constexpr int kOffsetRole = Qt::UserRole;
constexpr int kColumnMargin = 45;

void AppendRow(QTableWidget& list, const std::string& text, int32_t offset) {
  const int row = list.rowCount();
  list.insertRow(row);
  auto* item = new QTableWidgetItem(ToQt(text));
  item->setData(kOffsetRole, offset);
  list.setItem(row, 0, WithWholeText(item));
}

}  // namespace

SenderListPage::SenderListPage(store::AppState& app, std::string fileName, TextIds texts,
                               QWidget* parent)
    : ConfigPage(parent), app_(app), fileName_(std::move(fileName)), texts_(texts) {}

SenderListPage::~SenderListPage() = default;

void SenderListPage::Attach(Controls controls, const QString& firstHeader) {
  controls_ = controls;
  QTableWidget& list = *controls_.list;
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setShowGrid(true);
  ElideLongEntries(list);
  list.horizontalHeaderItem(0)->setText(firstHeader);
  // As wide as the page less a margin, then fitted to the list.
  list.setColumnWidth(0, width() - kColumnMargin);
  list.horizontalHeader()->setStretchLastSection(true);
  list.viewport()->installEventFilter(this);
  addDialog_ = std::make_unique<AddSenderDialog>(app_.texts, this);
  // The rules of the file reach the in-memory lists once, here.
  for (const store::SenderRow& row :
       store::SenderListStore(app_.installPath).Load(fileName_, app_.senders)) {
    AppendRow(list, row.text, row.offset);
  }
  connect(controls_.add, &QPushButton::clicked, this, &SenderListPage::Add);
  connect(controls_.remove, &QPushButton::clicked, this, &SenderListPage::DeleteSelected);
}

void SenderListPage::OnVisibilityChanged(bool) {
  if (controls_.list == nullptr) return;
  ApplyControlTexts(
      app_.texts, *this, texts_.first,
      {ControlIdOf(*controls_.frame), ControlIdOf(*controls_.add), ControlIdOf(*controls_.remove)});
  controls_.list->horizontalHeaderItem(0)->setText(
      ToQt(app_.texts.GetText(texts_.header, texts_.headerDefault)));
  // Every rule of the file is in the in-memory lists already (loaded at creation or added
  // through them since); loading into them again would only make them grow with every
  // showing of the page.
  store::SenderRules discarded;
  controls_.list->setRowCount(0);
  for (const store::SenderRow& row :
       store::SenderListStore(app_.installPath).Load(fileName_, discarded)) {
    AppendRow(*controls_.list, row.text, row.offset);
  }
}

bool SenderListPage::eventFilter(QObject* watched, QEvent* event) {
  if (controls_.list == nullptr || watched != controls_.list->viewport()) {
    return ConfigPage::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex hit = controls_.list->indexAt(mouse->position().toPoint());
    rememberedRow_ = hit.isValid() ? hit.row() : -1;
    if (mouse->button() == Qt::LeftButton) controls_.remove->setEnabled(hit.isValid());
  } else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && rememberedRow_ >= 0) {
    // On the release: the press has made the row current by then, which would otherwise
    // close an editor opened on it.
    OnRightClick(rememberedRow_);
  }
  return ConfigPage::eventFilter(watched, event);
}

void SenderListPage::Add() {
  addDialog_->Clear();
  if (RunModal(*addDialog_) != QDialog::Accepted) return;
  const std::string& name = addDialog_->SenderName();
  const std::string& domain = addDialog_->Domain();
  QTableWidget& list = *controls_.list;
  AppendRow(list, "{" + name + "} @" + domain, -1);
  const int32_t offset =
      store::SenderListStore(app_.installPath).Append(fileName_, name, domain, app_.senders);
  // A rule the file did not take is not on the list either.
  if (offset < 0) {
    list.removeRow(list.rowCount() - 1);
    return;
  }
  list.item(list.rowCount() - 1, 0)->setData(kOffsetRole, offset);
}

void SenderListPage::DeleteSelected() {
  QTableWidget& list = *controls_.list;
  store::SenderListStore senders(app_.installPath);
  for (int row = FirstSelectedRow(list); row >= 0; row = FirstSelectedRow(list)) {
    senders.MarkDeleted(fileName_, list.item(row, 0)->data(kOffsetRole).toInt());
    list.removeRow(row);
  }
  controls_.remove->setEnabled(false);
}

}  // namespace ui
