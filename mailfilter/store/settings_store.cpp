#include "mailfilter/store/settings_store.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace store {
namespace {

constexpr const char* kExtSection = "EXT";
constexpr const char* kExtCountKey = "Count";
constexpr const char* kExtPrefix = "E";
constexpr const char* kSpamSection = "SPAMWORD";
constexpr const char* kSpamCountKey = "WCount";
constexpr const char* kSpamPrefix = "W";

constexpr size_t kNumberBuffer = 100;  // 99 digits are more than any int32 needs
constexpr size_t kExtensionBuffer = 260;
// A spam word keeps its degree after the last ">": cutting it would change the weight,
// so it is read with the private-profile limit of a value rather than a small buffer.
constexpr size_t kSpamWordBuffer = 32768;

// Stands for "no such key": private-profile reads give the default for a missing key,
// and no value the program writes is a lone control character.
const std::string kAbsent = "\x01";

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool HasKey(const platform::ProfileDocument& document, const std::string& section,
            const std::string& key) {
  return document.Get(section, key, kAbsent, kNumberBuffer) != kAbsent;
}

// A count key is only a number in a text file: a damaged one (say 2147483647) must not
// make start-up read billions of keys. No section can hold more keys than the file has
// lines, and every key beyond those would read as empty text anyway.
int32_t LineCountOf(const platform::ProfileDocument& document) {
  const std::string text = document.Text();
  size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
  return static_cast<int32_t>(std::min<size_t>(lines, INT32_MAX));
}

}  // namespace

int32_t ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), limit);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

SpamWord SplitSpamWord(const std::string& text) {
  const size_t mark = text.rfind('>');
  if (mark == std::string::npos) return {text, 0};
  return {text.substr(0, mark), ReadDecimal(text.substr(mark + 1))};
}

FilterSettings ReadSettingsSection(const platform::ProfileDocument& document) {
  FilterSettings settings;
  for (const SettingKey& key : kSettingKeys) {
    const std::string def = std::to_string(key.defaultValue);
    settings.*key.field =
        ReadDecimal(document.Get(kSettingsSection, std::to_string(key.id), def, kNumberBuffer));
  }
  return settings;
}

std::vector<std::string> ReadListSection(const platform::ProfileDocument& document,
                                         const std::string& section, const std::string& countKey,
                                         const std::string& prefix, size_t bufferSize) {
  int32_t count = ReadDecimal(document.Get(section, countKey, "0", kNumberBuffer));
  std::vector<std::string> entries;
  if (count <= 0) return entries;
  const bool damaged = count > LineCountOf(document);
  count = std::min(count, LineCountOf(document));
  entries.reserve(count);
  for (int32_t n = 1; n <= count; ++n) {
    entries.push_back(document.Get(section, prefix + std::to_string(n), "", bufferSize));
  }
  // A count past the file's end was never written by a save: the entries it adds are
  // keys that are not there, which the next save would write back as empty ones.
  if (damaged) std::erase_if(entries, [](const std::string& entry) { return entry.empty(); });
  return entries;
}

void WriteSettingsSection(platform::ProfileDocument& document, const FilterSettings& settings) {
  for (const SettingKey& key : kSettingKeys) {
    const int32_t value = settings.*key.field;
    const std::string id = std::to_string(key.id);
    if (key.writing == KeyWriting::kWhenUsed && value == key.defaultValue &&
        !HasKey(document, kSettingsSection, id)) {
      continue;
    }
    document.Set(kSettingsSection, id, std::to_string(value));
  }
}

// Each entry is deleted before it is written, which moves it to the end of its section:
// the bytes are those of the key-by-key private-profile writes that readers of the file
// have always seen. Keys beyond the new count stay; the count makes readers ignore them.
void WriteListSection(platform::ProfileDocument& document, const std::string& section,
                      const std::string& countKey, const std::string& prefix,
                      const std::vector<std::string>& entries) {
  document.Set(section, countKey, std::to_string(entries.size()));
  document.RewriteNumberedKeys(section, prefix, entries);
}

void SettingsStore::LoadSettings(AppState& app) {
  std::lock_guard lock(app.settingsMutex);
  const auto document = platform::ProfileDocument::Load(app.settingsPath);
  app.storedSettings = ReadSettingsSection(document);
  app.extensionList =
      ReadListSection(document, kExtSection, kExtCountKey, kExtPrefix, kExtensionBuffer);
  app.spamWordList =
      ReadListSection(document, kSpamSection, kSpamCountKey, kSpamPrefix, kSpamWordBuffer);
  app.workingSettings = app.storedSettings;
}

// The lists go into the document straight from the application object, under its lock:
// the engine waits well under a millisecond for it, and no copy of thousands of entries
// is made first. The file is read before the lock is taken and written, with its flush
// to disk, after it is released.
void SettingsStore::SaveSettings(AppState& app) {
  std::string path;
  {
    std::lock_guard lock(app.settingsMutex);
    path = app.settingsPath;
  }
  auto document = platform::ProfileDocument::Load(path);
  {
    std::lock_guard lock(app.settingsMutex);
    app.storedSettings = app.workingSettings;
    WriteSettingsSection(document, app.storedSettings);
    WriteListSection(document, kSpamSection, kSpamCountKey, kSpamPrefix, app.spamWordList);
    WriteListSection(document, kExtSection, kExtCountKey, kExtPrefix, app.extensionList);
  }
  // The file is rewritten once, whatever the length of the lists.
  document.Save();
}

}  // namespace store
