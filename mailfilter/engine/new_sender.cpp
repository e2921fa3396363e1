#include "mailfilter/engine/new_sender.h"

#include "mailfilter/store/filter_settings.h"

namespace engine {
namespace {

std::string NamePart(const std::string& sender) {
  size_t at = sender.find('@');
  return at == std::string::npos ? std::string() : sender.substr(0, at);
}

}  // namespace

std::string NewSenderQuestion(const std::string& sender, const lang::LanguageTexts& texts) {
  std::string question =
      sender + " " + texts.GetText(kNewSenderQuestionId, kNewSenderQuestionDefault);
  lang::ExpandLineBreaks(question);
  return question;
}

int HandleNewSender(const std::string& sender, const std::string& domain,
                    const NewSenderContext& context) {
  std::string name = NamePart(sender);
  auto add = [&](store::SenderList list) {
    if (context.addRule) context.addRule(list, name, domain);
  };
  switch (context.action) {
    case store::kAskUser: {
      if (!context.canAsk || !context.person || !context.texts)
        return context.undecided ? context.undecided(name, domain) : kUndecided;
      NewSenderAnswer answer =
          context.person->AskNewSender(NewSenderQuestion(sender, *context.texts));
      if (answer == NewSenderAnswer::Friend) {
        add(store::SenderList::Friends);
        return kNowFriend;
      }
      // Block also stands for the close box and Esc; Ignore adds nothing and is not
      // remembered, so the next message from the sender asks again.
      if (answer == NewSenderAnswer::Block) add(store::SenderList::Blocked);
      return kNotFriend;
    }
    case store::kAddToFriends:
      add(store::SenderList::Friends);
      return kNowFriend;
    case store::kAddToBlocked:
      add(store::SenderList::Blocked);
      return kNotFriend;
    default:
      return kIgnored;
  }
}

}  // namespace engine
