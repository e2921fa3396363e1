// The tray icon: its tooltip and menu in the shield's own process, and the real program
// in a real tray (trayer) on an Xvfb desktop with openbox, driven by mouse and keys.
#include "popupshield/shield_tray.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/x11/window_titles.h"
#include "popupshield/core/zone_policies.h"
#include "popupshield/language_settings_dialog.h"
#include "popupshield/shield_window.h"
#include "popupshield/zone_settings_dialog.h"
#include "tests/gui/popupshield/desktop_helpers.h"
#include "tests/popupshield/support/shield_fixture.h"
#include "tests/popupshield/support/x_server.h"
#include "tests/support/run_program.h"

namespace shieldtest {
namespace {

using namespace std::chrono_literals;

class ShieldTrayTest : public ::testing::Test, protected ShieldFixture {
 protected:
  void SetUp() override {
    InstallProduct();
    shield.state.installPath = dir.Path();
    shield.state.language = "English";
    shield.state.totalCountText = "120";
    shield.state.todayCountText = "2024-05-15    4";
    shield.state.weeklyCountText = "2024-05-13    9";
  }

  QAction* Action(shield::ShieldTray& tray, const char* name) {
    return tray.Menu().findChild<QAction*>(QString::fromUtf8(name));
  }
};

TEST_F(ShieldTrayTest, ToolTipShowsTodayTheWeekAndTheTotal) {
  shield::ShieldWindow window(shield, nullptr);
  shield::ShieldTray tray(shield, window);
  EXPECT_EQ(tray.Icon().toolTip(),
            "Popup shield\nPopups blocked today: 4\nThis week: 9\nIn all: 120");

  // A count made by the window shows at once; a new day shows 0 for today before any
  // catch, a new Monday 0 for the week.
  shield.state.totalCountText = "121";
  shield.state.todayCountText = "2024-05-15    5";
  emit window.CountsChanged();
  EXPECT_EQ(tray.Icon().toolTip(),
            "Popup shield\nPopups blocked today: 5\nThis week: 9\nIn all: 121");
  clock.day = shield::CalendarDay{"2024-05-16", 5};
  tray.Refresh();
  EXPECT_EQ(tray.Icon().toolTip(),
            "Popup shield\nPopups blocked today: 0\nThis week: 9\nIn all: 121");
  clock.day = shield::CalendarDay{"2024-05-20", shield::kMonday};
  tray.Refresh();
  EXPECT_EQ(tray.Icon().toolTip(),
            "Popup shield\nPopups blocked today: 0\nThis week: 0\nIn all: 121");
  EXPECT_EQ(Value("Total Count"), "<missing>");  // showing changes and saves nothing
}

TEST_F(ShieldTrayTest, TextsFollowTheLanguageInMemory) {
  WriteLanguage("German", {"20001=Popup-Schutz*Heute: %1*Woche: %2*Insgesamt: %3",
                           "20002=Zoneneinstellungen...", "20004=Beenden"});
  shield::ShieldWindow window(shield, nullptr);
  shield::ShieldTray tray(shield, window);
  shield.state.language = "German";  // chosen in the language dialog, not yet saved
  emit tray.Menu().aboutToShow();
  EXPECT_EQ(tray.Icon().toolTip(), "Popup-Schutz\nHeute: 4\nWoche: 9\nInsgesamt: 120");
  EXPECT_EQ(Action(tray, "zones")->text(), "Zoneneinstellungen...");
  EXPECT_EQ(Action(tray, "language")->text(), "Language...");  // no key: the default
  EXPECT_EQ(Action(tray, "quit")->text(), "Beenden");
}

TEST_F(ShieldTrayTest, MenuOpensTheDialogsAndQuits) {
  shield::ShieldWindow window(shield, nullptr);
  window.Initialise();
  shield::ShieldTray tray(shield, window);
  bool zoneShown = false, languageShown = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (window.ZoneDialog().isVisible()) {
      zoneShown = true;
      window.ZoneDialog().reject();
    }
    if (window.LanguageDialog().isVisible()) {
      languageShown = true;
      window.LanguageDialog().reject();
    }
  });
  closer.start(5);
  Action(tray, "zones")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return zoneShown; }, 3000));
  Action(tray, "language")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return languageShown; }, 3000));

  bool finished = false;
  QObject::connect(&window, &QDialog::finished, [&] { finished = true; });
  Action(tray, "quit")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
}

TEST_F(ShieldTrayTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  const std::string entry = dir.Path() + "/autostart/popupshield.desktop";
  shield::ShieldWindow window(shield, nullptr);
  shield::ShieldTray tray(shield, window, platform::AutostartEntry(entry, "[Desktop Entry]\n"));
  QAction* autostart = Action(tray, "autostart");
  ASSERT_NE(autostart, nullptr);
  EXPECT_EQ(autostart->text(), "Start at login");
  EXPECT_FALSE(autostart->isChecked());

  autostart->trigger();
  EXPECT_TRUE(autostart->isChecked());
  std::ifstream written(entry);
  EXPECT_TRUE(written.good()) << entry;

  autostart->trigger();
  EXPECT_FALSE(autostart->isChecked());
  EXPECT_FALSE(std::ifstream(entry).good());

  // The tick follows the file, also one another program wrote.
  std::string why;
  ASSERT_TRUE(platform::AutostartEntry(entry, "[Desktop Entry]\n").Enable(&why)) << why;
  emit tray.Menu().aboutToShow();
  EXPECT_TRUE(autostart->isChecked());
}

// The program's own entry starts the installed shield.
TEST(ShieldAutostart, EntryLivesInTheUsersAutostartFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/vantrel-config-test", 1);
  EXPECT_EQ(shield::ShieldTray::ShieldAutostartEntry().Path(),
            "/tmp/vantrel-config-test/autostart/popupshield.desktop");
  if (saved)
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// The real program in a real tray.
class TrayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnPath("trayer").empty() || OnPath("xdotool").empty()) {
      GTEST_SKIP() << "trayer or xdotool is not installed";
    }
    server_ = XServer::Start(true);
    ASSERT_TRUE(server_) << "Xvfb or openbox is not installed";
    connection_ = xcb_connect(server_->Display().c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    env_["DISPLAY"] = server_->Display();
    env_["VANTREL_HOSTS_FILE"] = dir_.File("hosts");
    env_["QT_QPA_PLATFORM"] = "xcb";
    platform::Registry registry(env_.at("VANTREL_REGISTRY"));
    registry.CreateKey(platform::kProductKey);
    registry.SetString(platform::kProductKey, "Path", dir_.Path());
    registry.SetString(platform::kProductKey, "Total Count", "42");
    // The browser's zone keys, so the zone dialog opens without its fresh-hive notice.
    for (size_t zone = 0; zone < shield::kZones.size(); ++zone) {
      registry.CreateKey(shield::ZoneKey(zone));
    }
  }

  void TearDown() override {
    if (connection_) xcb_disconnect(connection_);
  }

  std::string Property(xcb_window_t window, xcb_atom_t atom) {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string value;
    if (reply != nullptr) {
      value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
  }

  std::vector<xcb_window_t> Children(xcb_window_t window) {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    std::vector<xcb_window_t> children;
    if (tree != nullptr) {
      const xcb_window_t* first = xcb_query_tree_children(tree);
      children.assign(first, first + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return children;
  }

  bool IsShieldWindow(xcb_window_t window) {
    return Property(window, XCB_ATOM_WM_CLASS).find("popupshield") != std::string::npos;
  }

  // The shield's icon window inside trayer's panel, found by its class.
  std::optional<xcb_window_t> EmbeddedIcon(xcb_window_t under, bool inPanel) {
    for (xcb_window_t child : Children(under)) {
      const bool panel =
          inPanel || Property(child, XCB_ATOM_WM_CLASS).find("trayer") != std::string::npos;
      if (panel && IsShieldWindow(child)) return child;
      if (auto found = EmbeddedIcon(child, panel)) return found;
    }
    return std::nullopt;
  }

  // A mapped window of the shield that no manager frames: its tooltip or its menu.
  std::optional<std::pair<int, int>> ShownPopup() {
    for (xcb_window_t child : Children(root_)) {
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, child), nullptr);
      const bool shown = attributes != nullptr && attributes->override_redirect &&
                         attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!shown || !IsShieldWindow(child)) continue;
      auto* geometry =
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
      std::pair<int, int> size{geometry ? geometry->width : 0, geometry ? geometry->height : 0};
      std::free(geometry);
      if (size.first > 10 && size.second > 10) return size;
    }
    return std::nullopt;
  }

  void Xdotool(const std::vector<std::string>& args) {
    const auto result = testsupport::RunProgram(OnPath("xdotool"), args, env_);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  bool WindowTitled(const std::string& title) {
    std::string error;
    auto titles = platform::x11::OpenPolledWindowTitles(server_->Display(), &error);
    for (const auto& window : titles->Windows()) {
      if (window.title == title) return true;
    }
    return false;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<XServer> server_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::map<std::string, std::string> env_;
};

TEST_F(TrayHostTest, IconSitsInTheTrayWithItsToolTipAndMenu) {
  testsupport::BackgroundProgram trayer(
      OnPath("trayer"),
      {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
       "32", "--transparent", "false", "--tint", "0xdddddd"},
      env_);
  testsupport::BackgroundProgram shield(testsupport::BuiltProgram("popupshield"), {}, env_);
  std::optional<xcb_window_t> icon;
  ASSERT_TRUE(WaitFor([&] { return (icon = EmbeddedIcon(root_, false)).has_value(); }, 20s))
      << shield.Output() << trayer.Output();

  // Resting on the icon shows the tooltip; a right click the menu.
  auto* place = xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, *icon, root_, 0, 0), nullptr);
  ASSERT_NE(place, nullptr);
  const std::string x = std::to_string(place->dst_x + 8), y = std::to_string(place->dst_y + 8);
  std::free(place);
  Xdotool({"mousemove", x, y});
  EXPECT_TRUE(WaitFor([&] { return ShownPopup().has_value(); }, 10s));
  SaveScreenshot(server_->Display(), "popupshield_tray_tooltip");

  Xdotool({"click", "3"});
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(ShownPopup().has_value());
  SaveScreenshot(server_->Display(), "popupshield_tray_menu");
  Xdotool({"key", "Down"});
  std::this_thread::sleep_for(300ms);
  Xdotool({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return WindowTitled("ActiveX Settings"); }, 10s));
  SaveScreenshot(server_->Display(), "popupshield_tray_zone_dialog");
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return !WindowTitled("ActiveX Settings"); }, 10s));

  Xdotool({"mousemove", x, y, "click", "3"});
  std::this_thread::sleep_for(800ms);
  Xdotool({"key", "Up"});
  std::this_thread::sleep_for(300ms);
  Xdotool({"key", "Return"});
  EXPECT_EQ(shield.Wait(10000), 0) << shield.Output();
}

}  // namespace
}  // namespace shieldtest
