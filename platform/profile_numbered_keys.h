// Rewriting a list of numbered keys (prefix + 1 to prefix + N) in a section that has each
// of them at most once, as every file the programs wrote themselves has: one pass over
// the section's lines finds them all, with no key index. Used by ProfileDocument only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_section.h"
#include "platform/profile_text.h"

namespace platform::profile_text {

// For n from 1 to values.size(): deletes prefix + n and writes it again with values[n - 1]
// (only deletes it when that value cannot be written), leaving the lines the key-by-key
// writes leave. false, with nothing changed, when one of the keys is there twice (a
// write then goes into its second line) or the prefix has blanks around it or makes
// keys that cannot be written: the caller then goes key by key through the index.
bool RewriteUniqueNumberedKeys(LineText& text, Section& section, std::string_view prefix,
                               const std::vector<std::string>& values);

}  // namespace platform::profile_text
