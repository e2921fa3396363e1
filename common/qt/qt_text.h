// Conversions between the programs' texts (UTF-8, CR LF line breaks as the language
// files and the Windows-born data hold them) and Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace qtui {

// CR LF and a lone CR become LF: Qt breaks lines at LF only, and a CR would show as a
// stray glyph.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

}  // namespace qtui
