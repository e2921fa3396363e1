// Parsed language files, shared by every LanguageTexts of the process.
//
// Windows look texts up one by one (a page applies a dozen every time it is shown, the
// engine one per judged message), so a file is parsed once and parsed again only when its
// size, modification time or inode changes: a language file edited or replaced while the
// program runs is picked up at the next lookup.
#pragma once

#include <cstddef>
#include <string>

namespace lang {

// The value of section/key in the file at path, cut to bufferSize - 1 characters, or def
// when the file, the section or the key is missing. Safe to call from any thread.
std::string LookUpLanguageFile(const std::string& path, const std::string& section,
                               const std::string& key, const std::string& def, size_t bufferSize);

}  // namespace lang
