// The editor of an entry edited in place on the blocked list. It reports the text the
// editor holds when the edit ends, confirmed or cancelled alike, and leaves the row to the
// page, which checks the text before the row shows it.
#pragma once

#include <QStyledItemDelegate>

namespace ui {

class SenderEditDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The row keeps its text until the page has judged the new one.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  // Every end of an edit passes here: Return, Esc, a click elsewhere, the page hiding.
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

 signals:
  void editEnded(int row, const QString& text) const;
};

}  // namespace ui
