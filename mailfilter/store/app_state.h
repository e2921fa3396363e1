// The mail filter's single application object: every list and setting the windows and
// the check cycle share, for the whole run.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_texts.h"
#include "mailfilter/store/filter_settings.h"
#include "mailfilter/store/history.h"
#include "mailfilter/store/sender_rules.h"

namespace store {

// The classification copy of the spam words: split once from spamWordList and rebuilt
// together by "Save List", so that words, weights and total always belong together.
struct SpamTable {
  std::vector<std::string> expressions;
  std::vector<int32_t> weights;
  int64_t total = 0;

  static SpamTable FromWordList(const std::vector<std::string>& spamWordList);
};

struct AppState {
  AppState();

  std::string installPath;
  std::string settingsPath;
  lang::LanguageTexts texts;

  // Settings: the stored copy mirrors the file; the pages edit the working copy, which the
  // engine reads. settingsMutex guards both copies and the two lists.
  mutable std::mutex settingsMutex;
  FilterSettings storedSettings;
  FilterSettings workingSettings;
  std::vector<std::string> extensionList;
  std::vector<std::string> spamWordList;  // "expression>degree" texts

  FilterSettings Settings() const {
    std::lock_guard lock(settingsMutex);
    return workingSettings;
  }

  mutable std::mutex spamMutex;
  SpamTable spam;

  SenderRules senders;
  History history;

  void SetStatus(const std::string& text);
  std::string Status() const;

  std::string PathOf(const std::string& fileName) const { return installPath + "/" + fileName; }

 private:
  mutable std::mutex statusMutex_;
  std::string statusText_;
};

}  // namespace store
