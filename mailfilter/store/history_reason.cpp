#include "mailfilter/store/history_reason.h"

#include <cstdlib>

namespace store {
namespace {

void EraseFirst(std::string& text, char c) {
  size_t at = text.find(c);
  if (at != std::string::npos) text.erase(at, 1);
}

}  // namespace

std::string ReasonIdText(const lang::LanguageTexts& texts, const std::string& reason) {
  std::string text = texts.GetText(std::atoi(reason.c_str()), "");
  lang::ExpandLineBreaks(text);
  EraseFirst(text, '\r');
  EraseFirst(text, '\n');
  return text;
}

}  // namespace store
