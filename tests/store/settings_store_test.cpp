#include "mailfilter/store/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>

#include "platform/profile_file.h"
#include "tests/support/profile_oracle.h"
#include "tests/support/temp_dir.h"

namespace {

using store::FilterSettings;
using store::SettingsStore;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::IsolateEnvironment(tmp_.Path());
    app_.installPath = tmp_.Path();
    app_.settingsPath = tmp_.File("Settings.ini");
    testsupport::WriteFile(app_.settingsPath, "");
  }

  std::string FileText() const { return testsupport::ReadFile(app_.settingsPath); }

  testsupport::TempDir tmp_;
  store::AppState app_;
};

TEST_F(SettingsStoreTest, EmptyFileGivesTheDefaults) {
  app_.extensionList = {"stale"};
  app_.spamWordList = {"stale>1"};
  SettingsStore::LoadSettings(app_);
  const FilterSettings& s = app_.storedSettings;
  EXPECT_EQ(s.pop3Port, 110);
  EXPECT_EQ(s.imapPort, 143);
  EXPECT_EQ(s.timeoutMinutes, 3);
  EXPECT_EQ(s.checkIntervalMinutes, 5);
  EXPECT_EQ(s.newSenderAction, 0);
  EXPECT_EQ(s.maxAttachmentKB, 1000);
  EXPECT_EQ(s.reserved, 0);
  EXPECT_EQ(s.securityLevel, 4);
  EXPECT_EQ(s.mailLifeTimeDays, 5);
  EXPECT_EQ(s.connectionSecurity, 0);
  EXPECT_EQ(s.quarantineDays, 30);
  EXPECT_EQ(s.maxMessageMB, 64);
  EXPECT_EQ(app_.workingSettings, s);
  EXPECT_TRUE(app_.extensionList.empty());
  EXPECT_TRUE(app_.spamWordList.empty());
}

TEST_F(SettingsStoreTest, ValuesReadByTheAtoiRule) {
  testsupport::WriteFile(app_.settingsPath,
                         "[SETTINGS]\r\n10001=995\r\n10004=12abc\r\n10005=abc\r\n10008= -2\r\n"
                         "10009=99999999999\r\n10011=7\r\n");
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.workingSettings.pop3Port, 995);
  EXPECT_EQ(app_.workingSettings.checkIntervalMinutes, 12);
  EXPECT_EQ(app_.workingSettings.newSenderAction, 0);
  EXPECT_EQ(app_.workingSettings.securityLevel, -2);
  EXPECT_EQ(app_.workingSettings.mailLifeTimeDays, INT32_MAX);
  EXPECT_EQ(app_.workingSettings.quarantineDays, 7);
  EXPECT_EQ(app_.workingSettings.imapPort, 143);
}

TEST(ReadDecimal, FollowsTheCAtoiRule) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"  42", 42},
      {"\t\r\n-7x", -7},
      {"+3", 3},
      {"- 5", 0},
      {"--5", 0},
      {"5 6", 5},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"0000000000000000000000000012", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(store::ReadDecimal(c.text), c.value) << c.text;
}

TEST(SplitSpamWord, SplitsAtTheLastGreaterThan) {
  const struct {
    const char* text;
    const char* expression;
    int32_t degree;
  } cases[] = {
      {"lottery>5", "lottery", 5}, {"a>b>12", "a>b", 12}, {"free money>", "free money", 0},
      {"no mark", "no mark", 0},   {">7", "", 7},         {"x>-3", "x", -3},
      {"x>4abc", "x", 4},
  };
  for (const auto& c : cases) {
    store::SpamWord word = store::SplitSpamWord(c.text);
    EXPECT_EQ(word.expression, c.expression) << c.text;
    EXPECT_EQ(word.degree, c.degree) << c.text;
  }
}

TEST_F(SettingsStoreTest, SavedSettingsAndListsReadBack) {
  FilterSettings changed;
  changed.pop3Port = 1110;
  changed.imapPort = 1143;
  changed.timeoutMinutes = 2;
  changed.checkIntervalMinutes = 9;
  changed.newSenderAction = 3;
  changed.maxAttachmentKB = 250;
  changed.securityLevel = 1;
  changed.mailLifeTimeDays = 14;
  changed.connectionSecurity = 2;
  changed.quarantineDays = 0;
  changed.maxMessageMB = 10;
  app_.workingSettings = changed;
  app_.extensionList = {"exe", "scr", "vbs"};
  app_.spamWordList = {"viagra>30", "a > b>5", "empty degree>"};
  SettingsStore::SaveSettings(app_);
  EXPECT_EQ(app_.storedSettings, changed);

  store::AppState again;
  again.settingsPath = app_.settingsPath;
  SettingsStore::LoadSettings(again);
  EXPECT_EQ(again.storedSettings, changed);
  EXPECT_EQ(again.workingSettings, changed);
  EXPECT_EQ(again.extensionList, app_.extensionList);
  EXPECT_EQ(again.spamWordList, app_.spamWordList);
  EXPECT_EQ(store::SplitSpamWord(again.spamWordList[1]).expression, "a > b");
}

TEST_F(SettingsStoreTest, ShrunkListLeavesItsOldKeysButReadsBackShort) {
  app_.extensionList = {"exe", "scr", "pif"};
  SettingsStore::SaveSettings(app_);
  app_.extensionList = {"com"};
  SettingsStore::SaveSettings(app_);

  const auto document = platform::ProfileDocument::Load(app_.settingsPath);
  EXPECT_EQ(document.Get("EXT", "Count", "", 100), "1");
  EXPECT_EQ(document.Get("EXT", "E1", "", 260), "com");
  EXPECT_EQ(document.Get("EXT", "E2", "", 260), "scr");
  EXPECT_EQ(document.Get("EXT", "E3", "", 260), "pif");

  store::AppState again;
  again.settingsPath = app_.settingsPath;
  SettingsStore::LoadSettings(again);
  EXPECT_EQ(again.extensionList, std::vector<std::string>{"com"});
}

TEST_F(SettingsStoreTest, CountBeyondTheKeysGivesEmptyEntries) {
  testsupport::WriteFile(app_.settingsPath, "[EXT]\r\nCount=3\r\nE1=exe\r\nE3=scr\r\n");
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.extensionList, (std::vector<std::string>{"exe", "", "scr"}));
}

TEST_F(SettingsStoreTest, DamagedCountDoesNotHoldUpStartUp) {
  testsupport::WriteFile(app_.settingsPath,
                         "[SPAMWORD]\r\nWCount=2147483647\r\nW1=cash>10\r\nW2=win>20\r\n"
                         "[EXT]\r\nCount=-4\r\nE1=exe\r\n");
  const auto start = std::chrono::steady_clock::now();
  SettingsStore::LoadSettings(app_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(app_.spamWordList, (std::vector<std::string>{"cash>10", "win>20"}));
  EXPECT_TRUE(app_.extensionList.empty());

  // The next save writes the two words back, and no empty keys after them.
  SettingsStore::SaveSettings(app_);
  const std::string saved = testsupport::ReadFile(app_.settingsPath);
  EXPECT_NE(saved.find("WCount=2\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("W3="), std::string::npos) << saved;
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.spamWordList, (std::vector<std::string>{"cash>10", "win>20"}));
}

TEST_F(SettingsStoreTest, LaterKeysStayOutOfTheFileUntilTheyMatter) {
  SettingsStore::SaveSettings(app_);
  auto document = platform::ProfileDocument::Load(app_.settingsPath);
  EXPECT_EQ(document.Get("SETTINGS", "10009", "-", 100), "5");
  for (const char* key : {"10010", "10011", "10012", "10013", "10014"}) {
    EXPECT_EQ(document.Get("SETTINGS", key, "-", 100), "-") << key;
  }

  app_.workingSettings.quarantineDays = 7;
  app_.workingSettings.historyDays = 0;
  SettingsStore::SaveSettings(app_);
  document = platform::ProfileDocument::Load(app_.settingsPath);
  EXPECT_EQ(document.Get("SETTINGS", "10011", "-", 100), "7");
  EXPECT_EQ(document.Get("SETTINGS", "10014", "-", 100), "0");
  EXPECT_EQ(document.Get("SETTINGS", "10010", "-", 100), "-");
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.Settings().historyDays, 0);

  // Once in the file, a key follows its value, also back to the default.
  app_.workingSettings.quarantineDays = 30;
  SettingsStore::SaveSettings(app_);
  document = platform::ProfileDocument::Load(app_.settingsPath);
  EXPECT_EQ(document.Get("SETTINGS", "10011", "-", 100), "30");
}

// The decoded reading is on unless the file turns it off; the key is on no page, so only
// a user who wrote it by hand has it in the file, and a save keeps it as it is.
TEST_F(SettingsStoreTest, HiddenDecodedReadingKey) {
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.Settings().decodedReading, 1);
  testsupport::WriteFile(app_.settingsPath, "[SETTINGS]\r\n10013=0\r\n");
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.Settings().decodedReading, 0);
  SettingsStore::SaveSettings(app_);
  EXPECT_EQ(platform::ProfileDocument::Load(app_.settingsPath).Get("SETTINGS", "10013", "-", 100),
            "0");
}

// Remembering judgements is on unless the file turns it off, and the key is written only
// once the file has it.
TEST_F(SettingsStoreTest, HiddenRememberJudgedKey) {
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.Settings().rememberJudged, 1);
  SettingsStore::SaveSettings(app_);
  EXPECT_EQ(platform::ProfileDocument::Load(app_.settingsPath).Get("SETTINGS", "10015", "-", 100),
            "-");
  testsupport::WriteFile(app_.settingsPath, "[SETTINGS]\r\n10015=0\r\n");
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.Settings().rememberJudged, 0);
  SettingsStore::SaveSettings(app_);
  EXPECT_EQ(platform::ProfileDocument::Load(app_.settingsPath).Get("SETTINGS", "10015", "-", 100),
            "0");
}

// SaveSettings writes in one go what the key-by-key private-profile writes would leave.
TEST_F(SettingsStoreTest, SavedBytesEqualTheKeyByKeyWrites) {
  const std::string before =
      "; kept by hand\r\n[SETTINGS]\r\n10001=110\r\n10012=64\r\nother=1\r\n\r\n"
      "[SPAMWORD]\r\nW2=old two>1\r\nWCount=4\r\nW1=old one>2\r\nW3=old three>3\r\n"
      "W4=old four>4\r\n[Unrelated]\r\nkey=value\r\n";
  const std::string expected = tmp_.File("expected.ini");
  testsupport::WriteFile(app_.settingsPath, before);
  testsupport::WriteFile(expected, before);

  FilterSettings changed;
  changed.securityLevel = 2;
  changed.connectionSecurity = 1;
  app_.workingSettings = changed;
  app_.spamWordList = {"new one>5", "new two>6"};
  app_.extensionList = {"exe"};
  SettingsStore::SaveSettings(app_);

  for (const store::SettingKey& key : store::kSettingKeys) {
    if (key.id == 10011 || key.id >= 10013) continue;  // default and not in the file
    testsupport::WriteProfileString(expected, "SETTINGS", std::to_string(key.id),
                                    std::to_string(changed.*key.field));
  }
  auto writeList = [&](const char* section, const char* count, const char* prefix,
                       const std::vector<std::string>& entries) {
    testsupport::WriteProfileString(expected, section, count, std::to_string(entries.size()));
    for (size_t n = 1; n <= entries.size(); ++n) {
      const std::string key = prefix + std::to_string(n);
      testsupport::WriteProfileString(expected, section, key, std::nullopt);
      testsupport::WriteProfileString(expected, section, key, entries[n - 1]);
    }
  };
  writeList("SPAMWORD", "WCount", "W", app_.spamWordList);
  writeList("EXT", "Count", "E", app_.extensionList);

  EXPECT_EQ(FileText(), testsupport::ReadFile(expected));
}

TEST_F(SettingsStoreTest, MissingFileLoadsDefaultsAndSaveCreatesIt) {
  std::filesystem::remove(app_.settingsPath);
  SettingsStore::LoadSettings(app_);
  EXPECT_EQ(app_.workingSettings, FilterSettings{});
  SettingsStore::SaveSettings(app_);
  EXPECT_NE(FileText().find("10001=110"), std::string::npos);
}

// The keys run from 10001 in file order, each with a field of its own (a shared field
// would lose the value written through the other key) at its default.
TEST(FilterSettingsTest, EveryKeyHasAFieldOfItsOwn) {
  FilterSettings s;
  for (size_t i = 0; i < store::kSettingKeys.size(); ++i) {
    const store::SettingKey& key = store::kSettingKeys[i];
    EXPECT_EQ(key.id, 10001 + static_cast<int>(i)) << key.name;
    EXPECT_EQ(s.*key.field, key.defaultValue) << key.name;
    EXPECT_EQ(&store::SettingKeyOf(key.field), &key) << key.name;
    s.*key.field = 100 + static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < store::kSettingKeys.size(); ++i)
    EXPECT_EQ(s.*store::kSettingKeys[i].field, 100 + static_cast<int32_t>(i));
  EXPECT_EQ(s.pop3Port, 100);
  EXPECT_EQ(s.mailLifeTimeDays, 108);
  EXPECT_EQ(s.maxMessageMB, 111);
}

TEST(FilterSettingsTest, BoundedHoldsTheValueInItsKeysRange) {
  struct Case {
    int32_t FilterSettings::*field;
    int32_t stored;
    int32_t actedOn;
  } const cases[] = {
      {&FilterSettings::timeoutMinutes, 0, 1},
      {&FilterSettings::timeoutMinutes, -5, 1},
      {&FilterSettings::timeoutMinutes, 7, 7},
      {&FilterSettings::checkIntervalMinutes, INT32_MIN, 1},
      {&FilterSettings::checkIntervalMinutes, INT32_MAX, INT32_MAX},
      {&FilterSettings::maxMessageMB, 0, 1},
      {&FilterSettings::pop3Port, -1, -1},  // refused when connecting, not moved
  };
  for (const Case& c : cases) {
    FilterSettings s;
    s.*c.field = c.stored;
    EXPECT_EQ(store::Bounded(s, c.field), c.actedOn)
        << store::SettingKeyOf(c.field).name << " " << c.stored;
  }
}

}  // namespace
