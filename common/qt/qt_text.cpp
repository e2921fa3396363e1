#include "common/qt/qt_text.h"

namespace qtui {

QString ToQt(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

std::string FromQt(const QString& text) { return text.toStdString(); }

}  // namespace qtui
