#include "common/language_texts.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/language_file_cache.h"
#include "platform/registry.h"

namespace lang {
namespace {

constexpr const char* kSection = "Vantrel";
constexpr size_t kTextBuffer = 1000;         // 999 characters and the terminating zero
constexpr size_t kLanguageNameBuffer = 255;  // as the registry value is read everywhere
constexpr int kMailFilterTitleId = 8004;
constexpr int kPopupShieldTitleId = 8006;

// One open hive serves every lookup of the process: opening it costs some hundred times
// the query (a history window of thousands of rows looks texts up for each), and an open
// connection still sees every value another program writes.
std::optional<std::string> ReadLanguageValue() {
  static std::mutex mutex;
  static std::unique_ptr<platform::Registry> registry;
  std::lock_guard lock(mutex);
  const std::string path = platform::Registry::DefaultHivePath();
  if (!registry || registry->HivePath() != path)
    registry = std::make_unique<platform::Registry>(path);
  return registry->QueryString(platform::kProductKey, "Language", kLanguageNameBuffer);
}

}  // namespace

LanguageTexts LanguageTexts::ForMailFilter(std::string installPath) {
  return LanguageTexts(std::move(installPath), "", true, kMailFilterTitleId);
}

LanguageTexts LanguageTexts::ForPopupShield(std::string installPath, std::string languageName) {
  return LanguageTexts(std::move(installPath), std::move(languageName), false, kPopupShieldTitleId);
}

LanguageTexts::LanguageTexts(std::string installPath, std::string languageName, bool fromRegistry,
                             int titleId)
    : installPath_(std::move(installPath)),
      languageName_(std::move(languageName)),
      fromRegistry_(fromRegistry),
      titleId_(titleId) {}

LanguageTexts::LanguageTexts(const LanguageTexts& other) {
  std::lock_guard lock(other.mutex_);
  installPath_ = other.installPath_;
  languageName_ = other.languageName_;
  fromRegistry_ = other.fromRegistry_;
  titleId_ = other.titleId_;
}

LanguageTexts& LanguageTexts::operator=(const LanguageTexts& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  installPath_ = other.installPath_;
  languageName_ = other.languageName_;
  fromRegistry_ = other.fromRegistry_;
  titleId_ = other.titleId_;
  return *this;
}

// The popup shield writes "Language" while the mail filter runs, so the mail filter asks
// the registry again before every lookup; a failed read keeps the name it had.
void LanguageTexts::RefreshLanguageName() const {
  if (!fromRegistry_) return;
  std::optional<std::string> name = ReadLanguageValue();
  if (!name) return;
  std::lock_guard lock(mutex_);
  languageName_ = std::move(*name);
}

std::string LanguageTexts::LanguageName() const {
  std::lock_guard lock(mutex_);
  return languageName_;
}

std::string LanguageTexts::LanguageFilePath() const {
  std::lock_guard lock(mutex_);
  return installPath_ + "/Language/" + languageName_ + ".ini";
}

void LanguageTexts::SetInstallPath(std::string installPath) {
  std::lock_guard lock(mutex_);
  installPath_ = std::move(installPath);
}

void LanguageTexts::SetLanguageName(std::string name) {
  std::lock_guard lock(mutex_);
  languageName_ = std::move(name);
}

std::string LanguageTexts::GetText(int id, const std::string& def) const {
  return GetText(std::to_string(id), def);
}

std::string LanguageTexts::GetText(const std::string& key, const std::string& def) const {
  RefreshLanguageName();
  return LookUpLanguageFile(LanguageFilePath(), kSection, key, def, kTextBuffer);
}

void LanguageTexts::ApplyControlTexts(TextTarget& window, const std::vector<std::string>& defaults,
                                      int firstId, const std::vector<int>& controlIds,
                                      int count) const {
  RefreshLanguageName();
  const std::string path = LanguageFilePath();
  // A count larger than either list would read past it; the lists are what exists.
  const size_t n =
      std::min({static_cast<size_t>(std::max(count, 0)), defaults.size(), controlIds.size()});
  for (size_t k = 0; k < n; ++k) {
    const std::string key = std::to_string(firstId + static_cast<int>(k));
    const std::string text = LookUpLanguageFile(path, kSection, key, defaults[k], kTextBuffer);
    if (controlIds[k] == titleId_) {
      window.SetTitle(text);
    } else {
      window.SetControlText(controlIds[k], text);
    }
  }
}

}  // namespace lang
