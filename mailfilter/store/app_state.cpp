#include "mailfilter/store/app_state.h"

#include <utility>

#include "mailfilter/store/settings_store.h"

namespace store {

SpamTable SpamTable::FromWordList(const std::vector<std::string>& spamWordList) {
  SpamTable table;
  table.expressions.reserve(spamWordList.size());
  table.weights.reserve(spamWordList.size());
  // Split as the spam words page splits them, so the weights are the degrees it shows.
  for (const std::string& entry : spamWordList) {
    SpamWord word = SplitSpamWord(entry);
    table.expressions.push_back(std::move(word.expression));
    table.weights.push_back(word.degree);
    table.total += word.degree;
  }
  return table;
}

AppState::AppState() : texts(lang::LanguageTexts::ForMailFilter("")) {}

void AppState::SetStatus(const std::string& text) {
  std::lock_guard lock(statusMutex_);
  statusText_ = text;
}

std::string AppState::Status() const {
  std::lock_guard lock(statusMutex_);
  return statusText_;
}

}  // namespace store
