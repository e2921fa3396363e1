// The line-break mark of the language files: a value is one line of the file, so a
// multi-line message writes "*" where a line ends and "**" for a "*" of its own.
#include "common/language_texts.h"

namespace lang {

void ExpandLineBreaks(std::string& text) { text = ExpandedLineBreaks(std::move(text)); }

std::string ExpandedLineBreaks(std::string text) {
  std::string result;
  result.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '*') {
      result += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '*') {
      result += '*';
      ++i;
    } else {
      result += "\r\n";
    }
  }
  return result;
}

}  // namespace lang
