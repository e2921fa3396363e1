// What every part of the popup shield works on: the state, the registry hive, today's
// date and the person's message boxes.
#pragma once

#include "common/language_texts.h"
#include "platform/registry.h"
#include "popupshield/core/message_boxes.h"
#include "popupshield/core/shield_clock.h"
#include "popupshield/core/shield_state.h"

namespace shield {

struct Shield {
  ShieldState state;
  platform::Registry& registry;
  const ShieldClock& clock;
  MessageBoxes& messages;

  // Texts in the language held in memory, so a choice in the language dialog applies
  // before it is saved.
  lang::LanguageTexts Texts() const {
    return lang::LanguageTexts::ForPopupShield(state.installPath, state.language);
  }
};

}  // namespace shield
