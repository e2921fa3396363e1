// Entries longer than their column: cut with an ellipsis (a table's word wrap would cut an
// unbreakable address or word without one) and shown whole in the entry's tooltip.
#pragma once

#include <QAbstractItemView>
#include <QString>
#include <QTableView>

namespace ui {

inline void ElideLongEntries(QAbstractItemView& view) {
  if (auto* table = qobject_cast<QTableView*>(&view)) table->setWordWrap(false);
  view.setTextElideMode(Qt::ElideRight);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Item and entry types all take a tooltip through the same call.
template <class Item>
Item* WithWholeText(Item* item) {
  item->setToolTip(item->text());
  return item;
}

}  // namespace ui
