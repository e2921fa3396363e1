// A history reason as a terminal line shows it: the language text of its leading id (as the
// history window shows it, or the id itself when there is none), followed by
// whatever the reason carries after the id (the life-time sentence).
#pragma once

#include <string>

#include "common/language_texts.h"

namespace app {

std::string ReasonDisplayText(const lang::LanguageTexts& texts, const std::string& reason);

}  // namespace app
