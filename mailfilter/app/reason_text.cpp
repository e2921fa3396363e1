#include "mailfilter/app/reason_text.h"

#include <cctype>

#include "mailfilter/store/history_reason.h"

namespace app {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

std::string ReasonDisplayText(const lang::LanguageTexts& texts, const std::string& reason) {
  size_t digits = 0;
  while (digits < reason.size() && std::isdigit(static_cast<unsigned char>(reason[digits])))
    ++digits;
  std::string text;
  if (digits > 0) {
    text = Trimmed(store::ReasonIdText(texts, reason));
    // Without a language file the id itself still tells which rule decided.
    if (text.empty()) text = reason.substr(0, digits);
  }
  std::string rest = Trimmed(reason.substr(digits));
  if (!rest.empty()) text += text.empty() ? rest : " (" + rest + ")";
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace app
