// The zone dialog's effects on the registry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/qt/control_texts.h"
#include "popupshield/zone_settings_dialog.h"
#include "tests/popupshield/support/shield_fixture.h"

namespace shieldtest {
namespace {

using shield::ZoneKey;

class ZoneDialogTest : public ::testing::Test, protected ShieldFixture {
 protected:
  void SetUp() override {
    InstallProduct();
    shield.state.installPath = dir.Path();
    shield.state.language = "English";
    // Zone n holds 1001=n, so each zone's values tell where they came from.
    for (size_t zone = 0; zone < 4; ++zone) {
      registry.CreateKey(ZoneKey(zone));
      for (const char* name : {"1001", "1004", "1201", "1405"}) {
        registry.SetDword(ZoneKey(zone), name, 3);
      }
      registry.SetDword(ZoneKey(zone), "1200", 0);
    }
  }

  uint32_t Stored(size_t zone, const char* name) {
    return registry.QueryDword(ZoneKey(zone), name).value_or(0xDEAD);
  }
  void Click(int controlId) { QTest::mouseClick(dialog.Button(controlId), Qt::LeftButton); }
  bool Checked(int controlId) { return dialog.Button(controlId)->isChecked(); }

  shield::ZoneSettingsDialog dialog{shield};
};

TEST_F(ZoneDialogTest, OkAtOnceStoresOnlyTheFirstZone) {
  registry.SetDword(ZoneKey(0), "1001", 1);
  dialog.Open();
  EXPECT_TRUE(Checked(1026));                // Prompt
  registry.SetDword(ZoneKey(0), "1001", 0);  // changed behind the dialog's back
  registry.SetDword(ZoneKey(1), "1001", 0);
  Click(1);
  EXPECT_EQ(Stored(0, "1001"), 1u);  // the value just read is written again
  EXPECT_EQ(Stored(1, "1001"), 0u);  // never shown, never stored
}

TEST_F(ZoneDialogTest, EditsSurviveZoneSwitchesAndCancelStoresNothing) {
  dialog.Open();
  dialog.ZoneList()->setCurrentIndex(2);  // Internet
  Click(1024);                            // Signed ActiveX: Enable
  dialog.ZoneList()->setCurrentIndex(1);
  EXPECT_TRUE(Checked(1025));
  dialog.ZoneList()->setCurrentIndex(2);
  EXPECT_TRUE(Checked(1024));
  Click(2);
  EXPECT_EQ(Stored(2, "1001"), 3u);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ZoneDialogTest, ApplyStoresTheSelectedZoneAndCancelKeepsIt) {
  dialog.Open();
  dialog.ZoneList()->setCurrentIndex(3);
  Click(1046);  // Run ActiveX: Administrator Approved
  Click(1004);
  EXPECT_EQ(Stored(3, "1200"), 65536u);
  Click(2);
  EXPECT_EQ(Stored(3, "1200"), 65536u);
  EXPECT_EQ(Stored(0, "1200"), 0u);
}

TEST_F(ZoneDialogTest, AdministratorApprovedIsShown) {
  registry.SetDword(ZoneKey(0), "1200", 0x10000);
  dialog.Open();
  EXPECT_TRUE(Checked(1046));
  EXPECT_FALSE(Checked(1043));
}

TEST_F(ZoneDialogTest, ValueOutsideTheListIsWrittenBackUnchanged) {
  registry.SetDword(ZoneKey(0), "1004", 2);
  registry.SetDword(ZoneKey(0), "1200", 3);
  dialog.Open();
  for (int id : {1030, 1031, 1032}) EXPECT_FALSE(Checked(id));
  Click(1044);  // another group changes; "1004" must not follow
  Click(1);
  EXPECT_EQ(Stored(0, "1004"), 2u);
  EXPECT_EQ(Stored(0, "1200"), 3u);
}

TEST_F(ZoneDialogTest, MissingValueIsNeverWritten) {
  registry.DeleteValue(ZoneKey(0), "1405");
  dialog.Open();
  Click(1024);
  Click(1);
  EXPECT_FALSE(registry.QueryDword(ZoneKey(0), "1405").has_value());
  EXPECT_EQ(Stored(0, "1001"), 0u);
  // A later opening finds it missing again, whatever the record held before.
  registry.SetDword(ZoneKey(0), "1405", 1);
  dialog.Open();
  registry.DeleteValue(ZoneKey(0), "1405");
  dialog.Open();
  Click(1);
  EXPECT_FALSE(registry.QueryDword(ZoneKey(0), "1405").has_value());
}

TEST_F(ZoneDialogTest, MissingZoneKeyIsNotCreated) {
  registry.DeleteKey(ZoneKey(1));
  dialog.Open();
  dialog.ZoneList()->setCurrentIndex(1);
  Click(1024);
  Click(1);
  EXPECT_FALSE(registry.KeyExists(ZoneKey(1)));
  EXPECT_FALSE(registry.KeyExists(
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\0"));
}

TEST_F(ZoneDialogTest, LanguageTextsReachControlsById) {
  WriteLanguage("German", {"18000=ActiveX-Einstellungen", "18002=Signierte ActiveX",
                           "18025=\xC3\x9C"
                           "bernehmen"});
  shield.state.language = "German";
  dialog.Open();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "ActiveX-Einstellungen");
  EXPECT_EQ(dialog.Button(1004)->text().toStdString(),
            "\xC3\x9C"
            "bernehmen");
  EXPECT_EQ(dialog.Button(1024)->text().toStdString(), "Enable");  // no key: unchanged
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QDir().mkpath(VANTREL_BINARY_DIR "/screenshots");
  EXPECT_TRUE(dialog.grab().save(VANTREL_BINARY_DIR "/screenshots/zone_settings_dialog.png"));
  dialog.reject();
}

// A window the dialog owns (a box it raised) keeps its own controls' texts even where
// their ids are the dialog's.
TEST_F(ZoneDialogTest, LanguageTextsStayInTheDialogsOwnWindow) {
  WriteLanguage("German", {"18001=Webzone", "18023=Gut"});
  shield.state.language = "German";
  QDialog owned(&dialog);
  QPushButton ownedOk(QStringLiteral("Own OK"), &owned);
  ownedOk.setProperty("controlId", 1);
  dialog.Open();
  EXPECT_EQ(qtui::FindControl(dialog, 1022)->property("text").toString(), "Webzone");
  EXPECT_EQ(dialog.Button(1)->text(), "Gut");
  EXPECT_EQ(ownedOk.text(), "Own OK");
  dialog.reject();
}

// A fresh hive: the browser has made no zone keys yet. The dialog says so, naming the
// zones, and OK creates nothing.
TEST(ZoneDialogOnAFreshHive, SaysWhichZonesAreMissingAndStoresNothing) {
  ShieldFixture fixture;
  fixture.InstallProduct();
  fixture.registry.CreateKey(ZoneKey(0));
  fixture.registry.SetDword(ZoneKey(0), "1001", 3);
  fixture.shield.state.installPath = fixture.dir.Path();
  fixture.shield.state.language = "English";
  shield::ZoneSettingsDialog dialog{fixture.shield};
  dialog.Open();
  QCoreApplication::processEvents();
  ASSERT_EQ(fixture.messages.shown.size(), 1u);
  EXPECT_EQ(fixture.messages.shown[0].caption, "ActiveX Settings");
  EXPECT_EQ(fixture.messages.shown[0].text,
            "The browser has not made its zone settings yet: the registry holds no key for "
            "Trusted sites, Internet, Restricted sites (under HKEY_LOCAL_MACHINE\\Software\\"
            "Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones). These zones can "
            "be neither shown nor changed here.");
  dialog.ZoneList()->setCurrentIndex(2);
  QTest::mouseClick(dialog.Button(1), Qt::LeftButton);
  EXPECT_FALSE(fixture.registry.KeyExists(ZoneKey(2)));
  EXPECT_EQ(fixture.registry.QueryDword(ZoneKey(0), "1001").value_or(0), 3u);

  // With every key there, nothing is said.
  for (size_t zone = 1; zone < 4; ++zone) fixture.registry.CreateKey(ZoneKey(zone));
  dialog.Open();
  QCoreApplication::processEvents();
  EXPECT_EQ(fixture.messages.shown.size(), 1u);
  dialog.reject();
}

}  // namespace
}  // namespace shieldtest
