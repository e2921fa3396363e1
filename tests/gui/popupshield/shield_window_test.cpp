// The hidden window's messages and guard flags, and the commands that post to it.
#include "popupshield/shield_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/hidden_window.h"
#include "popupshield/core/shield_commands.h"
#include "popupshield/core/shield_messages.h"
#include "popupshield/language_settings_dialog.h"
#include "popupshield/zone_settings_dialog.h"
#include "tests/popupshield/support/shield_fixture.h"

namespace shieldtest {
namespace {

using shield::kOpenLanguageSettingsMessage;
using shield::kOpenZoneSettingsMessage;

class ShieldWindowTest : public ::testing::Test, protected ShieldFixture {
 protected:
  void SetUp() override {
    InstallProduct();
    window.Initialise();
  }
  // Runs what after the next turn of the event loop, i.e. inside a dialog's own loop.
  static void Later(std::function<void()> what) { QTimer::singleShot(0, std::move(what)); }

  shield::ShieldWindow window{shield, nullptr};
};

TEST_F(ShieldWindowTest, InitialiseLoadsStateAndStartsThePollTimer) {
  EXPECT_EQ(shield.state.installPath, dir.Path());
  EXPECT_TRUE(window.CatchPollTimer().isActive());
  EXPECT_EQ(window.CatchPollTimer().interval(), 1);
  EXPECT_EQ(window.windowTitle().toStdString(), "Ostrelle OSR Dialog");
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ShieldWindowTest, SecondZoneRequestIsIgnoredWhileLanguageOpensOnTop) {
  int zoneOpenings = 0;
  bool languageRanInsideZone = false;
  QObject::connect(&window.ZoneDialog(), &QDialog::finished, [&] { ++zoneOpenings; });
  Later([&] {
    EXPECT_TRUE(window.ZoneDialogOpen());
    window.HandleMessage(kOpenZoneSettingsMessage);  // ignored: returns at once
    Later([&] {
      languageRanInsideZone = window.ZoneDialogOpen() && window.LanguageDialogOpen();
      window.LanguageDialog().reject();
      Later([&] { window.ZoneDialog().reject(); });
    });
    window.HandleMessage(kOpenLanguageSettingsMessage);
  });
  window.HandleMessage(kOpenZoneSettingsMessage);
  EXPECT_EQ(zoneOpenings, 1);
  EXPECT_TRUE(languageRanInsideZone);
  EXPECT_FALSE(window.ZoneDialogOpen());
  EXPECT_FALSE(window.LanguageDialogOpen());
}

TEST_F(ShieldWindowTest, CloseRequestEndsOpenDialogsToo) {
  bool finished = false;
  QObject::connect(&window, &QDialog::finished, [&] { finished = true; });
  Later([&] { window.RequestClose(); });
  window.HandleMessage(kOpenZoneSettingsMessage);  // returns once the close ends the dialog
  EXPECT_TRUE(finished);
  EXPECT_FALSE(window.ZoneDialog().isVisible());
}

TEST_F(ShieldWindowTest, PostedMessageOpensTheDialog) {
  std::string error;
  ASSERT_TRUE(window.ListenForMessages(&error)) << error;
  std::ostringstream out, err;
  EXPECT_EQ(shield::RunShieldCommand("zones", out, err), 0) << err.str();
  bool opened = false;
  QObject::connect(&window.ZoneDialog(), &QDialog::finished, [&] { opened = true; });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (window.ZoneDialog().isVisible()) window.ZoneDialog().reject();
  });
  closer.start(5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 3000));
}

TEST(ShieldCommands, SayClearlyWhenNoShieldRuns) {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  std::ostringstream out, err;
  EXPECT_EQ(shield::RunShieldCommand("language", out, err), 1);
  EXPECT_NE(err.str().find("no popup shield is running"), std::string::npos) << err.str();
  EXPECT_EQ(shield::RunShieldCommand("bogus", out, err), 2);
}

}  // namespace
}  // namespace shieldtest
