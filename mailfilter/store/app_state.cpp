#include "mailfilter/store/app_state.h"

#include <cctype>
#include <cstdlib>

namespace store {
namespace {

// The C atoi rule on the text after the last ">": leading digits, 0 when there are none.
int32_t DegreeOf(const std::string& text) {
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

SpamTable SpamTable::FromWordList(const std::vector<std::string>& spamWordList) {
  SpamTable table;
  table.expressions.reserve(spamWordList.size());
  table.weights.reserve(spamWordList.size());
  for (const std::string& entry : spamWordList) {
    size_t mark = entry.rfind('>');
    std::string expression = mark == std::string::npos ? entry : entry.substr(0, mark);
    int32_t weight = mark == std::string::npos ? 0 : DegreeOf(entry.substr(mark + 1));
    table.expressions.push_back(std::move(expression));
    table.weights.push_back(weight);
    table.total += weight;
  }
  return table;
}

AppState::AppState() : Texts(lang::LanguageTexts::ForMailFilter("")) {}

void AppState::SetStatus(const std::string& text) {
  std::lock_guard lock(statusMutex_);
  statusText_ = text;
}

std::string AppState::Status() const {
  std::lock_guard lock(statusMutex_);
  return statusText_;
}

}  // namespace store
