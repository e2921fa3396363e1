// The help texts of the settings tree's topic nodes (ids 16001 to 16009): English texts
// built here, looked up under their ids and with their "*" marks expanded.
#pragma once

#include <optional>
#include <string>

#include "common/language_texts.h"

namespace ui {

// The language id of a topic node's help text, or nullopt for a node with a page.
std::optional<int> HelpTextId(int nodeCode);
// The English text of that id (CR LF line breaks in the level descriptions).
std::string EnglishHelpText(int textId);
// The text HelpPage shows for a topic node: looked up and expanded.
std::string HelpText(const lang::LanguageTexts& texts, int textId);

}  // namespace ui
