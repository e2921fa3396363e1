// The language files and flags shipped in resources/: every language translates every id
// of the English file (and may translate the help texts, whose English is in the program)
// and has a flag of its own.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <set>

#include "popupshield/core/language_files.h"

namespace shieldtest {
namespace {

const std::string kResources = VANTREL_SOURCE_DIR "/resources";

std::set<std::string> IdsOf(const std::string& path) {
  std::set<std::string> ids;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.empty() || line[0] < '0' || line[0] > '9') continue;
    ids.insert(line.substr(0, equals));
  }
  return ids;
}

TEST(ShippedLanguages, EveryLanguageHasEveryIdAndAFlag) {
  const std::set<std::string> english = IdsOf(kResources + "/Language/English.ini");
  ASSERT_GT(english.size(), 100u);
  const std::vector<std::string> languages = shield::InstalledLanguages(kResources);
  ASSERT_GE(languages.size(), 2u);
  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    std::set<std::string> ids = IdsOf(kResources + "/Language/" + language + ".ini");
    // The help texts' English is the program's own; other languages translate them.
    for (int id = 16001; id <= 16009; ++id) ids.erase(std::to_string(id));
    EXPECT_EQ(ids, english);
    const QImage flag(QString::fromStdString(shield::FlagPath(kResources, language)));
    EXPECT_EQ(flag.size(), QSize(16, 16));
  }
  EXPECT_EQ(QImage(QString::fromStdString(shield::DefaultFlagPath(kResources))).size(),
            QSize(16, 16));
}

}  // namespace
}  // namespace shieldtest
