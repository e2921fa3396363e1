// The shipped English language file, read the way the programs read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language_texts.h"
#include "tests/support/profile_oracle.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kResources = std::string(VANTREL_SOURCE_DIR) + "/resources";
const std::string kFile = kResources + "/Language/English.ini";

std::string Text(const std::string& key) {
  return testsupport::GetProfileString(kFile, "Vantrel", key, "<missing>", 100000);
}

// Every id the windows and messages look up, block by block.
std::vector<int> ShippedIds() {
  const struct {
    int first, last;
  } ranges[] = {
      {1001, 1006},   {1008, 1008},   {2000, 2005},   {3000, 3004},   {4001, 4004},
      {5001, 5010},   {6001, 6003},   {7001, 7004},   {8000, 8013},   {9000, 9001},
      {10000, 10003}, {11001, 11016}, {12001, 12004}, {13001, 13006}, {14001, 14003},
      {15001, 15017}, {17010, 17022}, {17026, 17028}, {17030, 17036}, {18000, 18025},
      {19000, 19002}, {19007, 19008}, {23001, 23009}, {25001, 25001},
  };
  std::vector<int> ids;
  for (const auto& r : ranges) {
    for (int id = r.first; id <= r.last; ++id) ids.push_back(id);
  }
  return ids;
}

TEST(EnglishLanguageFile, HoldsEveryTextWhole) {
  for (int id : ShippedIds()) {
    const std::string text = Text(std::to_string(id));
    EXPECT_NE(text, "<missing>") << id;
    EXPECT_FALSE(text.empty()) << id;
    // Longer texts would be cut when the programs read them.
    EXPECT_LE(text.size(), 999u) << id;
    EXPECT_EQ(text.find('\r'), std::string::npos) << id;
  }
}

// The password prompt is captioned with the account's name, which a text would replace.
TEST(EnglishLanguageFile, LeavesOutTextsTheWindowSetsItself) {
  EXPECT_EQ(Text("12000"), "<missing>");
}

// The account page's add button has a text for each of its two states.
TEST(EnglishLanguageFile, NamesBothStatesOfTheAddAccountButton) {
  EXPECT_EQ(Text("1007"), "Add Account");
  EXPECT_EQ(Text("1099"), "Change Account");
}

// The help texts are built into the program in English and kept there only, so a second
// copy here cannot drift from them.
TEST(EnglishLanguageFile, LeavesOutTheBuiltInHelpTexts) {
  for (int id = 16001; id <= 16009; ++id) EXPECT_EQ(Text(std::to_string(id)), "<missing>") << id;
}

TEST(EnglishLanguageFile, TextsThatFollowAWordKeepTheirLeadingSpace) {
  EXPECT_EQ(Text("17015"), " already exists, please change this name.");
  EXPECT_EQ(Text("17021").substr(0, 34), " is not a vaild domain name (e.g. ");
  EXPECT_EQ(lang::ExpandedLineBreaks(Text("17028")),
            " has sent you an e-mail, if you want to add him to your friend list\r\n"
            "press Friend, if you want to add him to your block list press Block. \r\n"
            "If you want to igonre him press Ignore.");
}

// "-" is a valid character of host and user names, so the lists do not name it.
TEST(EnglishLanguageFile, MultiLineTextsExpandAsShown) {
  const std::string server = lang::ExpandedLineBreaks(Text("17011"));
  EXPECT_EQ(server,
            "Invalid Server Name\r\nMail server name can't contain these chracters \r\n"
            " ~ ` ! # $ % ^ & * ( ) + = } ] { [ < > ; : ' \" / ? , \\ \r\n"
            "Invalid chracters have been removed");
  const std::string user = lang::ExpandedLineBreaks(Text("17010"));
  EXPECT_EQ(user,
            "Invalid User Name\r\nUser name can't contain these chracters \r\n"
            " ~ ` ! # $ % ^ & ( ) . + = } ] { [ < > ; : ? ' \" / , \\ \r\n"
            "Invalid chracters have been removed");
}

TEST(EnglishLanguageFile, IsFoundThroughTheLanguageTexts) {
  testsupport::TempDir tmp;
  testsupport::IsolateEnvironment(tmp.Path());
  lang::LanguageTexts texts = lang::LanguageTexts::ForPopupShield(kResources, "English");
  EXPECT_EQ(texts.GetText(15016, ""), "Junk List");
  EXPECT_EQ(texts.GetText(13005, ""), "Spoam Word");
  EXPECT_EQ(texts.GetText(17035, ""), "Falid");
  EXPECT_NE(texts.GetText(17014, "").find("sudo tee -a %2"), std::string::npos);
}

}  // namespace
