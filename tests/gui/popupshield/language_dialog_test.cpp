// The language dialog: the list of installed languages, a choice, OK and Cancel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <filesystem>

#include "popupshield/language_settings_dialog.h"
#include "tests/popupshield/support/shield_fixture.h"

namespace shieldtest {
namespace {

class LanguageDialogTest : public ::testing::Test, protected ShieldFixture {
 protected:
  void SetUp() override {
    InstallProduct();
    SetValue("Language", "English");
    WriteLanguage("English", {"17026=Restart your browser", "17027=Language Settings"});
    WriteLanguage("German", {"19000=Einstellungen", "19007=Gut", "17026=Browser neu starten",
                             "17027=Spracheinstellungen"});
    WriteLanguage("French", {"19000=Param\xC3\xA8tres", "17026=Red\xC3\xA9marrez", "17027=Langue"});
    std::filesystem::create_directories(dir.File("Flags"));
    std::filesystem::copy_file(VANTREL_SOURCE_DIR "/resources/Flags/German.bmp",
                               dir.File("Flags/German.bmp"));
    std::filesystem::copy_file(VANTREL_SOURCE_DIR "/resources/Flags/default.bmp",
                               dir.File("Flags/default.bmp"));
    shield::LoadShieldState(shield);
  }

  void Choose(const std::string& name) {
    dialog.LanguageList()->setCurrentText(QString::fromStdString(name));
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (int i = 0; i < dialog.LanguageList()->count(); ++i) {
      names.push_back(dialog.LanguageList()->itemText(i).toStdString());
    }
    return names;
  }

  shield::LanguageSettingsDialog dialog{shield};
};

TEST_F(LanguageDialogTest, ListsLanguagesWithFlagsAndSelectsTheCurrentOne) {
  dialog.Open();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"English", "French", "German"}));
  EXPECT_EQ(dialog.LanguageList()->currentText().toStdString(), "English");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(dialog.LanguageList()->itemIcon(i).isNull());
  // German has its own flag, French falls back to the default one.
  const QImage german = dialog.LanguageList()->itemIcon(2).pixmap(16, 16).toImage();
  const QImage french = dialog.LanguageList()->itemIcon(1).pixmap(16, 16).toImage();
  EXPECT_NE(german, french);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LanguageDialogTest, ChoosingShowsTheMessageInTheNewLanguageEachTime) {
  dialog.Open();
  Choose("English");  // the current one: no message
  EXPECT_TRUE(messages.shown.empty());
  Choose("German");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Spracheinstellungen");
  EXPECT_EQ(messages.shown[0].text, "Browser neu starten");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Einstellungen");
  EXPECT_EQ(dialog.Button(1)->text().toStdString(), "Gut");
  EXPECT_EQ(shield.state.language, "German");
  EXPECT_EQ(Value("Language"), "English");  // in memory only until OK
  Choose("French");
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].caption, "Langue");
  // French has no 19007: the button keeps the German text it showed.
  EXPECT_EQ(dialog.Button(1)->text().toStdString(), "Gut");
}

// A popup caught while the dialog is open saves the counters, but not the choice that
// Cancel is about to undo.
TEST_F(LanguageDialogTest, APopupCountedWhileChoosingDoesNotConfirmTheChoice) {
  dialog.Open();
  Choose("German");
  shield.state.totalCountText = "8";
  shield::SaveCounters(shield);  // what the catch monitor does for a caught popup
  EXPECT_EQ(Value("Total Count"), "8");
  EXPECT_EQ(Value("Language"), "English");
  dialog.reject();
  EXPECT_EQ(shield.state.language, "English");
  EXPECT_EQ(shield.state.totalCountText, "8");
}

TEST_F(LanguageDialogTest, OkSavesTheChoice) {
  shield.state.totalCountText = "7";
  dialog.Open();
  Choose("German");
  QTest::mouseClick(dialog.Button(1), Qt::LeftButton);
  EXPECT_EQ(Value("Language"), "German");
  EXPECT_EQ(Value("Total Count"), "7");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(LanguageDialogTest, CancelRestoresTheSavedLanguage) {
  dialog.Open();
  Choose("German");
  QTest::mouseClick(dialog.Button(2), Qt::LeftButton);
  EXPECT_EQ(shield.state.language, "English");
  EXPECT_EQ(Value("Language"), "English");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(LanguageDialogTest, StoredLanguageWithoutFileIsKeptUntilChanged) {
  SetValue("Language", "Klingon");
  shield::LoadShieldState(shield);
  dialog.Open();
  EXPECT_EQ(dialog.LanguageList()->currentIndex(), 0);
  EXPECT_EQ(shield.state.language, "Klingon");
  QTest::mouseClick(dialog.Button(1), Qt::LeftButton);
  EXPECT_EQ(Value("Language"), "Klingon");
}

TEST_F(LanguageDialogTest, NoLanguageFilesLeavesTheListEmpty) {
  std::filesystem::remove_all(dir.File("Language"));
  dialog.Open();
  EXPECT_EQ(dialog.LanguageList()->count(), 0);
  QTest::mouseClick(dialog.Button(1), Qt::LeftButton);
  EXPECT_EQ(Value("Language"), "English");
}

TEST_F(LanguageDialogTest, Screenshot) {
  dialog.Open();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QDir().mkpath(VANTREL_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dialog.grab().save(VANTREL_BINARY_DIR "/screenshots/language_settings_dialog.png"));
  dialog.reject();
}

}  // namespace
}  // namespace shieldtest
