// SaveSettings writes its lists in one pass over the document; the file must still be the
// one that the private-profile writes, one call per key, have always left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailfilter/store/settings_store.h"
#include "platform/profile_file.h"
#include "tests/support/profile_oracle.h"
#include "tests/support/temp_dir.h"

namespace {

// The list as WritePrivateProfileString calls write it: the count, then every entry
// deleted and written again, each call reading and replacing the whole file.
void WriteListKeyByKey(const std::string& path, const std::string& section,
                       const std::string& countKey, const std::string& prefix,
                       const std::vector<std::string>& entries) {
  testsupport::WriteProfileString(path, section, countKey, std::to_string(entries.size()));
  for (size_t n = 1; n <= entries.size(); ++n) {
    const std::string key = prefix + std::to_string(n);
    testsupport::WriteProfileString(path, section, key, std::nullopt);
    testsupport::WriteProfileString(path, section, key, entries[n - 1]);
  }
}

struct Case {
  const char* name;
  std::string file;
  std::vector<std::string> extensions, spamWords;
};

const std::vector<Case> kCases = {
    {"lists grow, a key twice, comments and blank lines",
     "[SETTINGS]\r\n10001=110\r\n\r\n[SPAMWORD]\r\n; words\r\nWCount=2\r\nW1=free>10\r\n"
     "\r\nW2=win>5\r\nw1=old>1\r\n\r\n[EXT]\r\nCount=1\r\nE1=exe\r\n\r\n",
     {"exe", "scr", "pif"},
     {"free>10", "cash>20", "a>b>3", "prize>7"}},
    {"lists shrink: keys beyond the count stay",
     "[EXT]\r\nCount=4\r\nE1=exe\r\nE2=scr\r\nE3=pif\r\nE4=bat\r\n"
     "[SPAMWORD]\r\nWCount=3\r\nW1=a>1\r\nW2=b>2\r\nW3=c>3\r\n",
     {"com"},
     {"z>9"}},
    {"sections missing and in other letter cases",
     "[settings]\r\n10008=2\r\n[spamword]\r\nw2=x>1\r\n",
     {"exe", "", "vbs"},
     {"one>1", "two>2"}},
    {"an empty file", "", {"exe"}, {"free>10"}},
};

TEST(SettingsSaveIdentity, ListsGiveTheBytesOfOneWritePerKey) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    store::AppState app;
    app.installPath = dir.Path();
    app.settingsPath = dir.File("Settings.ini");
    testsupport::WriteFile(app.settingsPath, c.file);
    app.workingSettings.securityLevel = 1;
    app.extensionList = c.extensions;
    app.spamWordList = c.spamWords;
    store::SettingsStore::SaveSettings(app);

    const std::string reference = dir.File("Reference.ini");
    testsupport::WriteFile(reference, c.file);
    auto document = platform::ProfileDocument::Load(reference);
    store::WriteSettingsSection(document, app.workingSettings);
    document.Save();
    WriteListKeyByKey(reference, "SPAMWORD", "WCount", "W", c.spamWords);
    WriteListKeyByKey(reference, "EXT", "Count", "E", c.extensions);

    EXPECT_EQ(testsupport::ReadFile(app.settingsPath), testsupport::ReadFile(reference));
  }
}

}  // namespace
