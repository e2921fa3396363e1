// Edit fields that hold one number: digits only may be typed, and the text is read back
// by the C atoi rule like every number of the settings file (0 when it holds none).
#pragma once

#include <cstdint>

class QLineEdit;

namespace ui {

void MakeDigitsOnly(QLineEdit& field);
int32_t FieldValue(const QLineEdit& field);
void SetFieldValue(QLineEdit& field, int32_t value);

}  // namespace ui
