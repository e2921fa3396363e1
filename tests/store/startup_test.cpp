#include "mailfilter/store/startup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "mailfilter/store/history_store.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Every file below the folder, so a refusal can be shown to touch nothing.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::IsolateEnvironment(env_.Path());
    install_ = env_.File("install");
    std::filesystem::create_directories(install_);
  }
  void RegisterPath(const std::string& path) {
    platform::Registry registry;
    ASSERT_TRUE(registry.CreateKey(platform::kProductKey));
    ASSERT_TRUE(registry.SetString(platform::kProductKey, "Path", path));
  }

  TempDir env_;
  std::string install_;
};

TEST_F(StartupTest, RefusesWithoutTheKeyThePathOrTheSettingsFile) {
  store::AppState noKey;
  EXPECT_EQ(store::RunStartup(noKey), store::StartupResult::Refused);

  platform::Registry registry;
  ASSERT_TRUE(registry.CreateKey(platform::kProductKey));
  store::AppState noPath;
  EXPECT_EQ(store::RunStartup(noPath), store::StartupResult::Refused);

  RegisterPath(install_);
  testsupport::WriteFile(install_ + "/history.jov", "x|y|z||||-*-*-||b >>==<JOVENDMSG>==<<\r\n");
  const auto before = Listing(install_);
  store::AppState noSettings;
  EXPECT_EQ(store::RunStartup(noSettings), store::StartupResult::Refused);
  EXPECT_EQ(Listing(install_), before);
  EXPECT_EQ(noSettings.history.Size(), 0u);
}

TEST_F(StartupTest, RefusesAPathThatDoesNotFitItsBuffer) {
  std::string longPath = env_.File(std::string(260, 'd'));
  RegisterPath(longPath);
  store::AppState app;
  EXPECT_EQ(store::RunStartup(app), store::StartupResult::Refused);
}

// Another program holds the hive exclusively, as a writer in rollback-journal mode does:
// nothing is damaged, and the person is told to try again rather than to re-install.
TEST_F(StartupTest, HiveLockedByAnotherProgramIsBusyNotCorrupted) {
  RegisterPath(install_);
  testsupport::WriteFile(install_ + "/Settings.ini", "");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  store::AppState app;
  EXPECT_EQ(store::RunStartup(app), store::StartupResult::RegistryBusy);
  EXPECT_NE(store::RegistryBusyText().find("try again"), std::string::npos);
  EXPECT_EQ(app.installPath, "");
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  store::AppState later;
  EXPECT_EQ(store::RunStartup(later), store::StartupResult::Started);
}

TEST_F(StartupTest, EmptySettingsFileStartsWithTheDefaults) {
  RegisterPath(install_);
  testsupport::WriteFile(install_ + "/Settings.ini", "");
  store::AppState app;
  ASSERT_EQ(store::RunStartup(app), store::StartupResult::Started);
  EXPECT_EQ(app.installPath, install_);
  EXPECT_EQ(app.settingsPath, install_ + "/Settings.ini");
  store::FilterSettings defaults;
  EXPECT_EQ(app.Settings(), defaults);
  EXPECT_EQ(app.Settings().checkIntervalMinutes, 5);
}

TEST_F(StartupTest, LoadsHistoryAndBuildsRulesAndSpamTable) {
  RegisterPath(install_);
  testsupport::WriteFile(install_ + "/Settings.ini",
                         "[SPAMWORD]\r\nWCount=2\r\nW1=cheap>10\r\nW2=a>b>5\r\n");
  testsupport::WriteFile(install_ + "/history.jov",
                         "Thu, 04 Mar 2004|a@b.example|Hi|||-*-*-||body >>==<JOVENDMSG>==<<\r\n");
  testsupport::WriteFile(install_ + "/Friend List.jov",
                         "   ann@friends.example\r\n   *@family.example\r\n");
  testsupport::WriteFile(install_ + "/Blocked List.jov", "   *@spam.example\r\n");
  store::AppState app;
  ASSERT_EQ(store::RunStartup(app), store::StartupResult::Started);
  store::LoadRulesAndSpamTable(app);

  EXPECT_EQ(
      store::HistoryStore::ReadAll(app.PathOf(store::HistoryStore::kFileName), app.history).size(),
      1u);
  EXPECT_TRUE(app.senders.Matches(store::SenderList::Friends, "ann@friends.example", "x"));
  EXPECT_TRUE(
      app.senders.Matches(store::SenderList::Friends, "z@family.example", "family.example"));
  EXPECT_TRUE(app.senders.Matches(store::SenderList::Blocked, "q@spam.example", "spam.example"));
  EXPECT_EQ(app.spam.expressions, (std::vector<std::string>{"cheap", "a>b"}));
  EXPECT_EQ(app.spam.weights, (std::vector<int32_t>{10, 5}));
  EXPECT_EQ(app.spam.total, 15);
}

}  // namespace
