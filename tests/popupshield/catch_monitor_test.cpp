// Counting marked popups on a real X server: a bare Xvfb (the root's children) and the
// same under a window manager (_NET_CLIENT_LIST), through both ways of reading titles.
#include "popupshield/core/catch_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/popupshield/support/shield_fixture.h"
#include "tests/popupshield/support/x_server.h"

namespace shieldtest {
namespace {

using platform::x11::WindowTitles;
const std::string kMarker(shield::kCatchMarker);

struct Setup {
  bool watched;  // the title table, else the plain poll
  bool windowManager;
};

std::string Name(const ::testing::TestParamInfo<Setup>& info) {
  return std::string(info.param.watched ? "Table" : "Poll") +
         (info.param.windowManager ? "UnderWindowManager" : "BareServer");
}

class CatchMonitorTest : public ::testing::TestWithParam<Setup>, protected ShieldFixture {
 protected:
  static void TearDownTestSuite() {
    bare_.reset();
    managed_.reset();
  }

  void SetUp() override {
    std::unique_ptr<XServer>& server = GetParam().windowManager ? managed_ : bare_;
    if (!server) server = XServer::Start(GetParam().windowManager);
    if (!server) {
      GTEST_SKIP() << "Xvfb or openbox is not installed";
    }
    std::string error;
    titles_ = GetParam().watched ? platform::x11::OpenWatchedWindowTitles(server->Display(), &error)
                                 : platform::x11::OpenPolledWindowTitles(server->Display(), &error);
    ASSERT_TRUE(titles_) << error;
    windows_ = std::make_unique<TestWindows>(server->Display());
    InstallProduct();
    shield.state.totalCountText = "0";
    shield.state.language = "English";
  }

  // Makes the windows and waits until the shield's view of the display shows them.
  std::vector<xcb_window_t> MakeWindows(const std::vector<std::string>& titles) {
    std::vector<xcb_window_t> made;
    for (const std::string& title : titles) made.push_back(windows_->Create(title));
    if (GetParam().windowManager) {
      EXPECT_TRUE(windows_->WaitUntilManaged());
    }
    for (size_t i = 0; i < made.size(); ++i) {
      EXPECT_TRUE(Seen(made[i], titles[i]));
    }
    return made;
  }

  bool Seen(xcb_window_t window, const std::string& title) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      for (const platform::x11::TitledWindow& w : titles_->Windows()) {
        if (w.id == window && w.title == title) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Tick() { shield::CheckCaughtPopups(shield, *titles_); }

  static std::unique_ptr<XServer> bare_;
  static std::unique_ptr<XServer> managed_;
  std::unique_ptr<WindowTitles> titles_;
  std::unique_ptr<TestWindows> windows_;
};

std::unique_ptr<XServer> CatchMonitorTest::bare_;
std::unique_ptr<XServer> CatchMonitorTest::managed_;

TEST_P(CatchMonitorTest, MarkedTitleIsCountedOnceAndUnmarked) {
  auto ids = MakeWindows({"Editor", kMarker + "Offer"});
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  EXPECT_EQ(windows_->TitleOf(ids[1]), "Offer");
  EXPECT_EQ(windows_->TitleOf(ids[0]), "Editor");
  Tick();
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  EXPECT_EQ(Value("Total Count"), "1");
}

TEST_P(CatchMonitorTest, TwoMarkedWindowsTakeTwoTicks) {
  auto ids = MakeWindows({kMarker + "One", kMarker + "Two"});
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  const int unmarked = (windows_->TitleOf(ids[0]) == "One") + (windows_->TitleOf(ids[1]) == "Two");
  EXPECT_EQ(unmarked, 1);
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "2");
  EXPECT_EQ(windows_->TitleOf(ids[0]), "One");
  EXPECT_EQ(windows_->TitleOf(ids[1]), "Two");
}

TEST_P(CatchMonitorTest, TitlesThatAreAndAreNotCounted) {
  struct Case {
    std::string title;
    std::string after;  // the title afterwards
    int counted;
  };
  const std::string tail(300, 'a');
  const Case cases[] = {
      {kMarker, "", 1},
      // Found anywhere, but the first 24 characters go: the rest is counted no more.
      {"Ad: " + kMarker + "X", ("Ad: " + kMarker + "X").substr(24), 1},
      {"vantrelcatchanotherpopupOffer", "vantrelcatchanotherpopupOffer", 0},
      // Only 259 characters are read, and they are what is written back.
      {kMarker + tail, std::string(259 - 24, 'a'), 1},
      {std::string(240, 'b') + kMarker, std::string(240, 'b') + kMarker, 0},
      {kMarker + "\xC3\x9C"
                 "bung \xE2\x9C\x93",
       "\xC3\x9C"
       "bung \xE2\x9C\x93",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.substr(0, 40));
    shield.state.totalCountText = "0";
    auto ids = MakeWindows({c.title});
    Tick();
    EXPECT_EQ(shield.state.totalCountText, std::to_string(c.counted));
    EXPECT_EQ(windows_->TitleOf(ids[0]), c.after);
    windows_->Destroy(ids[0]);
  }
}

TEST_P(CatchMonitorTest, RemainderStillMarkedIsCountedAgain) {
  auto ids = MakeWindows({"Ad " + kMarker + kMarker});
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  ASSERT_TRUE(Seen(ids[0], ("Ad " + kMarker + kMarker).substr(24)));
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "2");
}

TEST_P(CatchMonitorTest, NoMarkedWindowWritesNothing) {
  MakeWindows({"Editor", "Mail"});
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "0");
  EXPECT_EQ(Value("Total Count"), "<missing>");
}

TEST_P(CatchMonitorTest, WorkedExampleOnAWednesday) {
  shield.state.todayCountText = "2024-05-15    4";
  shield.state.weeklyCountText = "2024-05-13    9";
  shield.state.totalCountText = "120";
  auto ids = MakeWindows({kMarker + "Offer"});
  Tick();
  EXPECT_EQ(shield.state.todayCountText, "2024-05-15    5");
  EXPECT_EQ(shield.state.weeklyCountText, "2024-05-13    10");
  EXPECT_EQ(shield.state.totalCountText, "121");
  EXPECT_EQ(windows_->TitleOf(ids[0]), "Offer");
  EXPECT_EQ(Value("Today Count"), "2024-05-15    5");
  EXPECT_EQ(Value("Weekly Count"), "2024-05-13    10");
  EXPECT_EQ(Value("Total Count"), "121");
  EXPECT_EQ(Value("Language"), "English");

  // Yesterday's day text starts the day again; a Monday with an older week date the
  // week as well.
  shield.state.todayCountText = "2024-05-14    4";
  clock.day = shield::CalendarDay{"2024-05-20", shield::kMonday};
  windows_->Rename(ids[0], kMarker + "Again");
  ASSERT_TRUE(Seen(ids[0], kMarker + "Again"));
  Tick();
  EXPECT_EQ(shield.state.todayCountText, "2024-05-20    1");
  EXPECT_EQ(shield.state.weeklyCountText, "2024-05-20    1");
  EXPECT_EQ(shield.state.totalCountText, "122");
}

TEST_P(CatchMonitorTest, TotalThatIsNotANumberBecomesOne) {
  shield.state.totalCountText = "";
  MakeWindows({kMarker});
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
}

// Waits until the shield's view of the display shows the window's title marked.
bool SeenMarked(WindowTitles& titles, xcb_window_t window) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (auto marked = titles.FindTitleContaining(kMarker, shield::kTitleChars)) {
      if (marked->id == window) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// An owner that keeps its title in WM_NAME alone: the unmarked title goes back there
// only, so the owner's next mark is seen and counted too.
TEST_P(CatchMonitorTest, TitleKeptInWmNameOnlyStaysTheOwners) {
  const xcb_window_t id = windows_->CreateWithWmNameOnly(kMarker + "Old app");
  if (GetParam().windowManager) {
    ASSERT_TRUE(windows_->WaitUntilManaged());
  }
  ASSERT_TRUE(SeenMarked(*titles_, id));
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  EXPECT_FALSE(windows_->PropertyOf(id, "_NET_WM_NAME").present);
  const TestWindows::Property wmName = windows_->PropertyOf(id, "WM_NAME");
  EXPECT_EQ(wmName.type, "STRING");
  EXPECT_EQ(wmName.bytes, "Old app");

  windows_->SetProperty(id, "WM_NAME", "STRING", kMarker + "Next page");
  ASSERT_TRUE(SeenMarked(*titles_, id));
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "2");
  EXPECT_EQ(windows_->PropertyOf(id, "WM_NAME").bytes, "Next page");
}

// A COMPOUND_TEXT title in a character set the shield does not read (Greek, ESC - F):
// only the marker's bytes go, the rest stays byte for byte in its own type.
TEST_P(CatchMonitorTest, CompoundTextTitleInAnotherCharacterSetKeepsItsBytes) {
  const std::string greek = "\x1b-F\xc1\xe8\xe7\xed\xe1";
  const xcb_window_t id = windows_->CreateWithWmNameOnly("Loading");
  windows_->SetProperty(id, "WM_NAME", "COMPOUND_TEXT", kMarker + greek);
  if (GetParam().windowManager) {
    ASSERT_TRUE(windows_->WaitUntilManaged());
  }
  ASSERT_TRUE(SeenMarked(*titles_, id));
  Tick();
  EXPECT_EQ(shield.state.totalCountText, "1");
  const TestWindows::Property wmName = windows_->PropertyOf(id, "WM_NAME");
  EXPECT_EQ(wmName.type, "COMPOUND_TEXT");
  EXPECT_EQ(wmName.bytes, greek);
  EXPECT_FALSE(windows_->PropertyOf(id, "_NET_WM_NAME").present);
}

INSTANTIATE_TEST_SUITE_P(Displays, CatchMonitorTest,
                         ::testing::Values(Setup{true, false}, Setup{false, false},
                                           Setup{true, true}, Setup{false, true}),
                         Name);

// Managers that keep no client list, and a manager that died and left its list behind:
// the clients are the windows marked with WM_STATE under the root.
class ManagerFallbackTest : public ::testing::TestWithParam<bool>, protected ShieldFixture {
 protected:
  void Open(WindowManager manager) {
    server_ = XServer::Start(manager);
    if (!server_) GTEST_SKIP() << "Xvfb or the window manager is not installed";
    std::string error;
    titles_ = GetParam() ? platform::x11::OpenWatchedWindowTitles(server_->Display(), &error)
                         : platform::x11::OpenPolledWindowTitles(server_->Display(), &error);
    ASSERT_TRUE(titles_) << error;
    windows_ = std::make_unique<TestWindows>(server_->Display());
    InstallProduct();
    shield.state.totalCountText = "0";
    shield.state.language = "English";
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<WindowTitles> titles_;
  std::unique_ptr<TestWindows> windows_;
};

TEST_P(ManagerFallbackTest, ManagerWithoutClientListFramesWindowsThatAreStillCounted) {
  Open(WindowManager::Twm);
  if (IsSkipped()) return;
  const xcb_window_t id = windows_->Create(kMarker + "Framed");
  ASSERT_TRUE(windows_->WaitUntilFramed(id));
  ASSERT_TRUE(SeenMarked(*titles_, id));
  shield::CheckCaughtPopups(shield, *titles_);
  EXPECT_EQ(shield.state.totalCountText, "1");
  EXPECT_EQ(windows_->TitleOf(id), "Framed");
}

TEST_P(ManagerFallbackTest, StaleClientListOfADeadManagerIsNotTrusted) {
  Open(WindowManager::Openbox);
  if (IsSkipped()) return;
  windows_->Create("Before");
  ASSERT_TRUE(windows_->WaitUntilManaged());
  server_->KillWindowManager();
  const xcb_window_t id = windows_->Create(kMarker + "After");
  ASSERT_TRUE(SeenMarked(*titles_, id));
  shield::CheckCaughtPopups(shield, *titles_);
  EXPECT_EQ(shield.state.totalCountText, "1");
  EXPECT_EQ(windows_->TitleOf(id), "After");
}

INSTANTIATE_TEST_SUITE_P(Titles, ManagerFallbackTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Table" : "Poll"; });

}  // namespace
}  // namespace shieldtest
