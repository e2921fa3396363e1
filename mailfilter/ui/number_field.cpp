#include "mailfilter/ui/number_field.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "mailfilter/store/settings_store.h"

namespace ui {

void MakeDigitsOnly(QLineEdit& field) {
  static const QRegularExpression kDigits(QStringLiteral("[0-9]*"));
  field.setValidator(new QRegularExpressionValidator(kDigits, &field));
}

int32_t FieldValue(const QLineEdit& field) {
  return store::ReadDecimal(field.text().toStdString());
}

void SetFieldValue(QLineEdit& field, int32_t value) { field.setText(QString::number(value)); }

}  // namespace ui
