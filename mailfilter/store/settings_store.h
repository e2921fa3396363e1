// "Settings.ini" in the install folder: the numeric settings (section "SETTINGS"), the
// malicious attachment extensions ("EXT") and the weighted spam words ("SPAMWORD").
//
// The file is read once at start-up and written when the configuration window closes;
// in between the working copy in AppState is the truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailfilter/store/app_state.h"
#include "mailfilter/store/filter_settings.h"
#include "platform/profile_file.h"

namespace store {

// The C atoi rule, as every number of the file is read: leading white space, an optional
// sign, then the decimal digits up to the first other character; 0 without digits. A
// number beyond 32 bits is held at the nearest end of the range.
int32_t ReadDecimal(const std::string& text);

// "expression>degree" split at its last ">", so the expression may hold ">" itself.
SpamWord SplitSpamWord(const std::string& text);

// Where the numbers live (their keys are kSettingKeys).
inline constexpr const char* kSettingsSection = "SETTINGS";

// The sections one at a time, on a document read or to be written in one go.
FilterSettings ReadSettingsSection(const platform::ProfileDocument& document);
std::vector<std::string> ReadListSection(const platform::ProfileDocument& document,
                                         const std::string& section, const std::string& countKey,
                                         const std::string& prefix, size_t bufferSize);
void WriteSettingsSection(platform::ProfileDocument& document, const FilterSettings& settings);
void WriteListSection(platform::ProfileDocument& document, const std::string& section,
                      const std::string& countKey, const std::string& prefix,
                      const std::vector<std::string>& entries);

class SettingsStore {
 public:
  // Reads "SETTINGS" into the stored copy, then "EXT" and "SPAMWORD" into the lists, then
  // copies the stored copy into the working copy. A missing file or key gives defaults.
  static void LoadSettings(AppState& app);
  // Copies the working copy into the stored copy and writes "SETTINGS", "SPAMWORD" and
  // "EXT" in one replacement of the file. Write failures are not reported.
  static void SaveSettings(AppState& app);
};

}  // namespace store
