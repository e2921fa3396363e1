// The language text that names a history record's reason.
//
// A reason begins with the decimal id of its language text (the classifier's reason ids
// have no built-in text, so their default is empty) and may carry further text after it,
// such as the life-time sentence. The id is read as C's atoi reads a number; the text gets
// its "*" line breaks expanded and then loses its first CR and its first LF, which is how
// the history window shows it in one cell.
#pragma once

#include <string>

#include "common/language_texts.h"

namespace store {

std::string ReasonIdText(const lang::LanguageTexts& texts, const std::string& reason);

}  // namespace store
