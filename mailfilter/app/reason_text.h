// A history reason as the user reads it: the language text of its leading id, followed by
// whatever the reason carries after the id (the life-time sentence).
#pragma once

#include <string>

#include "common/language_texts.h"

namespace app {

std::string ReasonDisplayText(const lang::LanguageTexts& texts, const std::string& reason);

}  // namespace app
