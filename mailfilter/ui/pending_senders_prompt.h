// The new senders that waited while nobody could answer (the service, a check without a
// terminal), asked about one by one in the New User prompt when the configuration window
// opens. Friend and Block add the rule to the list file and the in-memory rules, as the
// prompt does during a check; Ignore lets the next check delete the kept mail.
#pragma once

#include <QWidget>
#include <functional>

#include "mailfilter/engine/person.h"
#include "mailfilter/store/app_state.h"

namespace ui {

// ask shows one question and returns the answer (the New User prompt; a script in tests).
using AskNewSender = std::function<engine::NewSenderAnswer(const std::string& question)>;

// Asks about every waiting sender, oldest first; returns how many were answered.
int AskAboutPendingSenders(store::AppState& app, const AskNewSender& ask);

// The New User prompt over parent, as a check would show it.
AskNewSender NewUserPromptAsker(const lang::LanguageTexts& texts, QWidget* parent);

}  // namespace ui
