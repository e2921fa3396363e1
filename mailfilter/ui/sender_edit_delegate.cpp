#include "mailfilter/ui/sender_edit_delegate.h"

#include <QLineEdit>

namespace ui {

void SenderEditDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  if (auto* field = qobject_cast<QLineEdit*>(editor)) emit editEnded(index.row(), field->text());
  QStyledItemDelegate::destroyEditor(editor, index);
}

}  // namespace ui
