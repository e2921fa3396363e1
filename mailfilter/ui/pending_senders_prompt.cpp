#include "mailfilter/ui/pending_senders_prompt.h"

#include "mailfilter/engine/new_sender.h"
#include "mailfilter/store/pending_senders.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/ui/modal.h"
#include "mailfilter/ui/new_user_prompt.h"

namespace ui {

int AskAboutPendingSenders(store::AppState& app, const AskNewSender& ask) {
  store::PendingSenderStore pending(app.installPath);
  store::SenderListStore lists(app.installPath);
  int answered = 0;
  for (const store::PendingSender& sender : pending.List()) {
    const std::string address = sender.Address();
    const engine::NewSenderAnswer answer = ask(engine::NewSenderQuestion(address, app.texts));
    if (answer == engine::NewSenderAnswer::Ignore) {
      pending.MarkIgnored(address);
    } else {
      const bool friends = answer == engine::NewSenderAnswer::Friend;
      // A sender whose rule cannot be written stays waiting, to be asked again.
      if (lists.Append(
              friends ? store::SenderListStore::kFriendFile : store::SenderListStore::kBlockedFile,
              sender.name, sender.domain, app.senders) < 0)
        continue;
      pending.Remove(address);
    }
    ++answered;
  }
  return answered;
}

AskNewSender NewUserPromptAsker(const lang::LanguageTexts& texts, QWidget* parent) {
  return [&texts, parent](const std::string& question) {
    NewUserPrompt prompt(texts, parent);
    prompt.SetQuestion(question);
    return NewUserPrompt::AnswerOf(RunModal(prompt));
  };
}

}  // namespace ui
