#include "mailfilter/ui/history_table_model.h"

#include "mailfilter/ui/control_texts.h"

namespace ui {

HistoryTableModel::HistoryTableModel(const store::HistoryIndex& index,
                                     const lang::LanguageTexts& texts, QObject* parent)
    : QAbstractTableModel(parent), index_(index), texts_(texts) {}

void HistoryTableModel::Show(const DateFilter& filter) {
  beginResetModel();
  std::vector<uint32_t>().swap(shown_);
  shown_.reserve(index_.Size());  // once, not doubling: a long history is the peak
  cache_.clear();
  // "After" compares calendar days: the index's dates are local midnights already, so only
  // the picker's day is worked out, once rather than once a record.
  const platform::TimePoint afterFrom = platform::LocalMidnight(filter.first);
  for (size_t i = 0; i < index_.Size(); ++i) {
    const std::optional<platform::TimePoint> date = index_.DateOf(i);
    const bool passes = filter.mode == DateFilterMode::After ? !date || *date >= afterFrom
                                                             : PassesFilter(date, filter);
    if (passes) shown_.push_back(static_cast<uint32_t>(i));
  }
  endResetModel();
}

void HistoryTableModel::ClearRows() {
  beginResetModel();
  std::vector<uint32_t>().swap(shown_);
  cache_.clear();
  endResetModel();
}

void HistoryTableModel::SetHeaders(const std::array<QString, kColumnCount>& headers) {
  headers_ = headers;
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

const HistoryRow& HistoryTableModel::RowAt(int row) const {
  auto found = cache_.find(row);
  if (found != cache_.end()) return found->second;
  if (cache_.size() >= kCachedRows) cache_.clear();
  return cache_.emplace(row, RowOf(index_.ReadHead(EntryOf(row)), texts_)).first->second;
}

const std::string& HistoryTableModel::TextOf(const HistoryRow& row, int column) {
  switch (column) {
    case 0:
      return row.date;
    case 1:
      return row.from;
    case 2:
      return row.subject;
    case 3:
      return row.status;
    default:
      return row.reason;
  }
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return ToQt(TextOf(RowAt(index.row()), index.column()));
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= kColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  return headers_[static_cast<size_t>(section)];
}

}  // namespace ui
