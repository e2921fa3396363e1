// The rows of the "Mail History" table, read from the history file as the view asks for
// them: the model holds the positions of the rows that pass the date filter and a few
// hundred rows' texts, never the records themselves, so a history of any length opens
// at once and takes little memory.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/language_texts.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/ui/history_rows.h"

namespace ui {

class HistoryTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 5;

  HistoryTableModel(const store::HistoryIndex& index, const lang::LanguageTexts& texts,
                    QObject* parent = nullptr);

  // Shows the records of the index that pass filter, oldest first.
  void Show(const DateFilter& filter);
  void ClearRows();
  void SetHeaders(const std::array<QString, kColumnCount>& headers);

  // The texts of a shown row, read from the file on first use.
  const HistoryRow& RowAt(int row) const;
  // The index position of a shown row.
  size_t EntryOf(int row) const { return shown_[static_cast<size_t>(row)]; }
  static const std::string& TextOf(const HistoryRow& row, int column);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // Rows kept read: a few screens' worth, so that painting and scrolling back read
  // nothing again.
  static constexpr size_t kCachedRows = 512;

  const store::HistoryIndex& index_;
  const lang::LanguageTexts& texts_;
  std::vector<uint32_t> shown_;
  std::array<QString, kColumnCount> headers_;
  mutable std::unordered_map<int, HistoryRow> cache_;
};

}  // namespace ui
