#include "common/language_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using lang::LanguageTexts;

// A window as ApplyControlTexts sees it.
class FakeWindow : public lang::TextTarget {
 public:
  void SetTitle(const std::string& text) override { title = text; }
  void SetControlText(int controlId, const std::string& text) override {
    controls[controlId] = text;
  }
  std::string title = "(untouched)";
  std::map<int, std::string> controls;
};

class LanguageTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::IsolateEnvironment(tmp_.Path());
    install_ = tmp_.File("install");
    std::filesystem::create_directories(install_ + "/Language");
  }

  void WriteLanguage(const std::string& name, const std::string& body) {
    testsupport::WriteFile(install_ + "/Language/" + name + ".ini", "[Vantrel]\r\n" + body);
  }

  void ChooseLanguage(const std::string& name) {
    platform::Registry registry;
    ASSERT_TRUE(registry.CreateKey(platform::kProductKey));
    ASSERT_TRUE(registry.SetString(platform::kProductKey, "Language", name));
  }

  testsupport::TempDir tmp_;
  std::string install_;
};

TEST_F(LanguageTextsTest, WithoutLanguageFileEveryTextIsItsDefault) {
  ChooseLanguage("English");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  EXPECT_EQ(texts.GetText(17019, "Minimum value for check interval is 5 minutes"),
            "Minimum value for check interval is 5 minutes");
  EXPECT_EQ(texts.GetText(23003, ""), "");

  FakeWindow window;
  texts.ApplyControlTexts(window, {"Tolvane", "Close"}, 9000, {8004, 1}, 2);
  EXPECT_EQ(window.title, "Tolvane");
  EXPECT_EQ(window.controls[1], "Close");
  EXPECT_EQ(texts.LanguageFilePath(), install_ + "/Language/English.ini");
}

TEST_F(LanguageTextsTest, PartialFileChangesOnlyTheControlsItNames) {
  ChooseLanguage("Deutsch");
  WriteLanguage("Deutsch", "12000=Anmeldung\r\n12003=Gut\r\n");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);

  FakeWindow window;
  texts.ApplyControlTexts(window, {"mailbox one", "User Name", "Password", "OK", "Cancel"}, 12000,
                          {8004, 1005, 1007, 1, 2}, 5);
  EXPECT_EQ(window.title, "Anmeldung");
  EXPECT_EQ(window.controls[1005], "User Name");
  EXPECT_EQ(window.controls[1007], "Password");
  EXPECT_EQ(window.controls[1], "Gut");
  EXPECT_EQ(window.controls[2], "Cancel");
}

TEST_F(LanguageTextsTest, CountBeyondTheListsStopsAtTheirEnd) {
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  FakeWindow window;
  texts.ApplyControlTexts(window, {"a", "b"}, 100, {1, 2, 3}, 7);
  EXPECT_EQ(window.controls.size(), 2u);
}

TEST_F(LanguageTextsTest, LongValueIsCutTo999Characters) {
  ChooseLanguage("Long");
  WriteLanguage("Long", "16001=" + std::string(1200, 'x') + "\r\n");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  EXPECT_EQ(texts.GetText(16001, "help"), std::string(999, 'x'));
}

TEST_F(LanguageTextsTest, LanguageChosenInTheRegistryTakesEffectAtTheNextLookup) {
  WriteLanguage("English", "17027=Language Settings\r\n");
  WriteLanguage("Deutsch", "17027=Spracheinstellungen\r\n");
  ChooseLanguage("English");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  EXPECT_EQ(texts.GetText(17027, "?"), "Language Settings");

  ChooseLanguage("Deutsch");
  EXPECT_EQ(texts.GetText(17027, "?"), "Spracheinstellungen");
  EXPECT_EQ(texts.LanguageName(), "Deutsch");
}

TEST_F(LanguageTextsTest, UnreadableLanguageValueKeepsThePreviousName) {
  WriteLanguage("Deutsch", "17027=Spracheinstellungen\r\n");
  ChooseLanguage("Deutsch");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  EXPECT_EQ(texts.GetText(17027, "?"), "Spracheinstellungen");

  platform::Registry registry;
  ASSERT_TRUE(registry.DeleteValue(platform::kProductKey, "Language"));
  EXPECT_EQ(texts.GetText(17027, "?"), "Spracheinstellungen");

  // 255 bytes with the terminating zero do not fit the buffer: the read fails too.
  ChooseLanguage(std::string(255, 'L'));
  EXPECT_EQ(texts.LanguageName(), "Deutsch");
  EXPECT_EQ(texts.GetText(17027, "?"), "Spracheinstellungen");
}

TEST_F(LanguageTextsTest, PopupShieldUsesItsOwnLanguageAnd8006ForTheTitle) {
  WriteLanguage("English", "19000=Settings\r\n19001=Adjust your settings and enjoy\r\n");
  WriteLanguage("Deutsch", "19000=Einstellungen\r\n");
  ChooseLanguage("Deutsch");  // the shield looks only at the name it holds
  LanguageTexts texts = LanguageTexts::ForPopupShield(install_, "English");
  EXPECT_EQ(texts.TitleControlId(), 8006);

  FakeWindow window;
  texts.ApplyControlTexts(window, {"caption", "static", "reserved"}, 19000, {8006, 1005, 8004}, 3);
  EXPECT_EQ(window.title, "Settings");
  EXPECT_EQ(window.controls[1005], "Adjust your settings and enjoy");
  EXPECT_EQ(window.controls[8004], "reserved");  // only a control id in this program

  texts.SetLanguageName("Deutsch");
  EXPECT_EQ(texts.GetText("19000", "caption"), "Einstellungen");
  EXPECT_EQ(texts.GetText(19001, "static"), "static");
}

TEST_F(LanguageTextsTest, EditedLanguageFileIsReadAgain) {
  ChooseLanguage("English");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  WriteLanguage("English", "17031=AAAA\r\n");
  EXPECT_EQ(texts.GetText(17031, "?"), "AAAA");

  // Same size, rewritten in place at once: file times may not have moved on.
  WriteLanguage("English", "17031=BBBB\r\n");
  EXPECT_EQ(texts.GetText(17031, "?"), "BBBB");

  std::filesystem::remove(install_ + "/Language/English.ini");
  EXPECT_EQ(texts.GetText(17031, "?"), "?");
  WriteLanguage("English", "17031=back again\r\n");
  EXPECT_EQ(texts.GetText(17031, "?"), "back again");
}

TEST_F(LanguageTextsTest, SettledFileIsParsedOnceWhileItsStampStays) {
  ChooseLanguage("English");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);
  const std::string path = install_ + "/Language/English.ini";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60);
  WriteLanguage("English", "17031=AAAA\r\n");
  std::filesystem::last_write_time(path, old);
  EXPECT_EQ(texts.GetText(17031, "?"), "AAAA");

  // The same inode, size and time: the parsed copy answers.
  WriteLanguage("English", "17031=BBBB\r\n");
  std::filesystem::last_write_time(path, old);
  EXPECT_EQ(texts.GetText(17031, "?"), "AAAA");

  std::filesystem::last_write_time(path, old + std::chrono::seconds(1));
  EXPECT_EQ(texts.GetText(17031, "?"), "BBBB");
}

TEST_F(LanguageTextsTest, CopiesLookUpIndependently) {
  LanguageTexts shield = LanguageTexts::ForPopupShield(install_, "English");
  LanguageTexts copy = shield;
  copy.SetLanguageName("Deutsch");
  EXPECT_EQ(shield.LanguageName(), "English");
  shield = copy;
  EXPECT_EQ(shield.LanguageName(), "Deutsch");
  EXPECT_EQ(shield.TitleControlId(), 8006);
}

TEST_F(LanguageTextsTest, LookupsFromManyThreadsWhileTheLanguageChanges) {
  WriteLanguage("English", "17031=Server is busy\r\n");
  WriteLanguage("Deutsch", "17031=Server ist beschaeftigt\r\n");
  ChooseLanguage("English");
  LanguageTexts texts = LanguageTexts::ForMailFilter(install_);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string text = texts.GetText(17031, "?");
        EXPECT_TRUE(text == "Server is busy" || text == "Server ist beschaeftigt") << text;
      }
    });
  }
  for (int i = 0; i < 20; ++i) ChooseLanguage(i % 2 ? "English" : "Deutsch");
  for (auto& thread : threads) thread.join();
}

TEST(ExpandLineBreaks, StarsBecomeLineBreaksAndDoubleStarsAStar) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"A*B", "A\r\nB"}, {"A**B", "A*B"},
      {"A*", "A\r\n"},   {"**", "*"},
      {"***", "*\r\n"},  {"*A", "\r\nA"},
      {"", ""},          {"no marks", "no marks"},
      {"****", "**"},    {"a*b**c*", "a\r\nb*c\r\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    lang::ExpandLineBreaks(text);
    EXPECT_EQ(text, c.out) << "input: " << c.in;
    EXPECT_EQ(lang::ExpandedLineBreaks(c.in), c.out) << "input: " << c.in;
  }
}

}  // namespace
