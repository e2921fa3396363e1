#include "mailfilter/ui/account_list.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/long_entries.h"

namespace ui {
namespace {

constexpr int kOffsetRole = Qt::UserRole;
constexpr int kAccountColumnWidth = 200;
constexpr int kTypeColumnMargin = 225;

}  // namespace

void PrepareAccountList(QTableWidget& list, int pageWidth) {
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setShowGrid(true);
  ElideLongEntries(list);
  list.horizontalHeader()->setStretchLastSection(false);
  list.setColumnWidth(0, kAccountColumnWidth);
  list.setColumnWidth(1, pageWidth - kTypeColumnMargin);
}

void FillAccountList(QTableWidget& list, const std::string& installPath) {
  list.setRowCount(0);
  for (const store::AccountRow& row : store::AccountStore(installPath).List()) {
    const int at = list.rowCount();
    list.insertRow(at);
    auto* name = new QTableWidgetItem(ToQt(row.displayText));
    name->setData(kOffsetRole, row.offset);
    list.setItem(at, 0, WithWholeText(name));
    const std::string_view kind = engine::ProtocolForLetter(row.protocolLetter).name;
    list.setItem(at, 1, new QTableWidgetItem(ToQt(std::string(kind))));
  }
}

void ApplyAccountListHeaders(QTableWidget& list, const lang::LanguageTexts& texts, int firstId) {
  list.horizontalHeaderItem(0)->setText(ToQt(texts.GetText(firstId, "E-mail Account")));
  list.horizontalHeaderItem(1)->setText(ToQt(texts.GetText(firstId + 1, "E-mail Type")));
}

int32_t AccountRowOffset(const QTableWidget& list, int row) {
  return list.item(row, 0)->data(kOffsetRole).toInt();
}

int FirstSelectedRow(const QTableWidget& list) {
  const QModelIndexList rows = list.selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.first().row();
  for (const QModelIndex& index : rows) first = std::min(first, index.row());
  return first;
}

}  // namespace ui
