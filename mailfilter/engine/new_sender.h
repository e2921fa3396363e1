// What happens to a message whose sender is on no friend list, below Very High: by the
// user's new-sender action the sender is asked about, made a friend, blocked or ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/language_texts.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/store/sender_rules.h"

namespace engine {

// Results of HandleNewSender.
inline constexpr int kNowFriend = 1;   // the sender is on the friend list now
inline constexpr int kNotFriend = -1;  // blocked, or the user chose Ignore
inline constexpr int kIgnored = -2;    // the action is "Ignore sender" (or unknown)
inline constexpr int kUndecided = 0;   // the question could not be asked: keep for now

// Text id and default of the New User question, shown after the sender and a space.
inline constexpr int kNewSenderQuestionId = 17028;
inline constexpr char kNewSenderQuestionDefault[] =
    " has sent you an e-mail, if you want to add him to your friend list\n"
    "press Friend, if you want to add him to your block list press Block. \n"
    "If you want to igonre him press Ignore.";

struct NewSenderContext {
  int32_t action = 0;  // FilterSettings::newSenderAction
  bool canAsk = true;  // false: nobody is there to answer the prompt
  // "Ask me" with nobody to ask: decides in the prompt's place, from the sender's name
  // part and domain: kNotFriend (the person has answered Ignore meanwhile) or kUndecided
  // (the sender waits for an answer). Empty: kUndecided.
  std::function<int(const std::string& name, const std::string& domain)> undecided;
  Person* person = nullptr;
  const lang::LanguageTexts* texts = nullptr;
  // Adds the rule name@domain to a list (the list file and the in-memory rules).
  std::function<void(store::SenderList, const std::string& name, const std::string& domain)>
      addRule;
};

// The New User prompt's question for sender.
std::string NewSenderQuestion(const std::string& sender, const lang::LanguageTexts& texts);

// Applies the new-sender action to sender (whose domain part is domain). A rule added
// always names the sender exactly, never "*": the part of sender before its first "@"
// (empty when it has none) and domain.
int HandleNewSender(const std::string& sender, const std::string& domain,
                    const NewSenderContext& context);

}  // namespace engine
