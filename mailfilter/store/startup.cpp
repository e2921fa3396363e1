#include "mailfilter/store/startup.h"

#include <fstream>
#include <optional>

#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/settings_store.h"
#include "platform/registry.h"

namespace store {
namespace {

// "Path" is read into a 255-byte buffer: a longer value cannot be the install folder.
constexpr size_t kPathBufferSize = 255;

std::optional<std::string> ReadInstallPath(bool* busy) {
  platform::Registry registry;
  std::optional<std::string> path;
  if (registry.KeyExists(platform::kProductKey))
    path = registry.QueryString(platform::kProductKey, "Path", kPathBufferSize);
  *busy = !path && registry.Busy();
  return path;
}

bool FileOpensForReading(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

}  // namespace

StartupResult RunStartup(AppState& app, StartupRetention retention) {
  bool busy = false;
  std::optional<std::string> path = ReadInstallPath(&busy);
  if (busy) return StartupResult::RegistryBusy;
  if (!path || path->empty()) return StartupResult::Refused;
  while (path->size() > 1 && path->back() == '/') path->pop_back();

  const std::string settingsPath = *path + "/Settings.ini";
  if (!FileOpensForReading(settingsPath)) return StartupResult::Refused;

  app.installPath = *path;
  app.settingsPath = settingsPath;
  app.texts.SetInstallPath(app.installPath);

  HistoryStore::Load(app.PathOf(HistoryStore::kFileName), app.history);
  SettingsStore::LoadSettings(app);
  if (retention == StartupRetention::Apply)
    QuarantineStore(app.installPath).ApplyRetention(app.Settings().quarantineDays);
  return StartupResult::Started;
}

std::string RegistryBusyText() {
  return "the registry hive " + platform::Registry::DefaultHivePath() +
         " is locked by another program; try again in a moment";
}

void LoadRulesAndSpamTable(AppState& app) {
  LoadSenderRules(app);
  BuildSpamTable(app);
}

void LoadSenderRules(AppState& app) {
  SenderListStore senders(app.installPath);
  senders.Load(SenderListStore::kFriendFile, app.senders);
  senders.Load(SenderListStore::kBlockedFile, app.senders);
}

void BuildSpamTable(AppState& app) {
  std::vector<std::string> words;
  {
    std::lock_guard lock(app.settingsMutex);
    words = app.spamWordList;
  }
  SpamTable table = SpamTable::FromWordList(words);
  std::lock_guard lock(app.spamMutex);
  app.spam = std::move(table);
}

}  // namespace store
