// The rule changes the differential tests of remembered judgements draw: each run makes the
// same change to the install folder that remembers and to the one that does not.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mailfilter/store/app_state.h"

namespace engine {

enum class RuleChange { Level, SenderLists, SpamWords, SizeAndExtensions };

// One change of kind, drawn from random. SpamWords sets *words to the table of spam words
// chosen (0 to 2), which the tests need to tell when a remembered score is out of date.
inline std::function<void(store::AppState&)> RandomRuleChange(RuleChange kind, std::mt19937& random,
                                                              size_t* words) {
  switch (kind) {
    case RuleChange::Level:
      // Very High, which keeps only friends' small mail, now and then.
      return [level = int32_t(random() % 7 % 5)](store::AppState& app) {
        app.workingSettings.securityLevel = level;
      };
    case RuleChange::SenderLists:
      return [add = random() % 2 == 0](store::AppState& app) {
        if (add) {
          app.senders.Add(store::SenderList::Friends, "carol", "other.example");
        } else {
          app.senders.Clear();
          app.senders.Add(store::SenderList::Friends, "ann", "example.org");
          app.senders.Add(store::SenderList::Blocked, "deals", "spam.example");
        }
      };
    case RuleChange::SpamWords:
      *words = random() % 3;
      return [table = *words](store::AppState& app) {
        const std::vector<std::vector<std::string>> tables = {
            {"viagra>30", "free>20"}, {"viagra>60"}, {"free>45", "offer>30"}};
        app.spam = store::SpamTable::FromWordList(tables[table]);
      };
    case RuleChange::SizeAndExtensions:
      break;
  }
  // Drawn in this order: the limit, then the extensions.
  const int32_t kb = int32_t(4 + random() % 12);
  const bool onlyExe = random() % 2;
  return [kb, onlyExe](store::AppState& app) {
    app.workingSettings.maxAttachmentKB = kb;
    app.extensionList =
        onlyExe ? std::vector<std::string>{"exe"} : std::vector<std::string>{"exe", "pdf"};
  };
}

}  // namespace engine
