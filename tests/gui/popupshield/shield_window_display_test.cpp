// The hidden window counting on a real display: the title table wakes the poll timer,
// which counts a newly marked title at its next tick and goes quiet again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <sstream>

#include "popupshield/core/catch_monitor.h"
#include "popupshield/core/shield_messages.h"
#include "popupshield/shield_window.h"
#include "tests/popupshield/support/shield_fixture.h"
#include "tests/popupshield/support/x_server.h"

namespace shieldtest {
namespace {

class ShieldWindowDisplayTest : public ::testing::Test, protected ShieldFixture {
 protected:
  void SetUp() override {
    server_ = XServer::Start(false);
    if (!server_) {
      GTEST_SKIP() << "Xvfb is not installed";
    }
    std::string error;
    titles_ = platform::x11::OpenWatchedWindowTitles(server_->Display(), &error);
    ASSERT_TRUE(titles_) << error;
    windows_ = std::make_unique<TestWindows>(server_->Display());
    InstallProduct();
    SetValue("Total Count", "0");
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<platform::x11::WindowTitles> titles_;
  std::unique_ptr<TestWindows> windows_;
};

TEST_F(ShieldWindowDisplayTest, RenameIsCountedAtTheNextTickAndTheTimerRests) {
  const xcb_window_t first = windows_->Create(std::string(shield::kCatchMarker) + "At start");
  shield::ShieldWindow window(shield, titles_.get());
  window.Initialise();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shield.state.totalCountText == "1"; }, 2000));
  EXPECT_EQ(windows_->TitleOf(first), "At start");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.CatchPollTimer().isActive(); }, 1000));

  const xcb_window_t other = windows_->Create("Plain");
  QTest::qWait(50);
  EXPECT_FALSE(window.CatchPollTimer().isActive());  // an unmarked change wakes no tick

  QElapsedTimer since;
  windows_->Rename(other, std::string(shield::kCatchMarker) + "Offer");
  since.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shield.state.totalCountText == "2"; }, 2000));
  EXPECT_LT(since.elapsed(), 500);  // a bound for a loaded test machine; the bench measures
  EXPECT_EQ(windows_->TitleOf(other), "Offer");
  EXPECT_EQ(Value("Total Count"), "2");
}

TEST_F(ShieldWindowDisplayTest, SeveralMarkedWindowsAreCountedOnePerTick) {
  shield::ShieldWindow window(shield, titles_.get());
  window.Initialise();
  QTest::qWait(20);
  for (int i = 0; i < 3; ++i) windows_->Create(std::string(shield::kCatchMarker) + "Ad");
  EXPECT_TRUE(QTest::qWaitFor([&] { return shield.state.totalCountText == "3"; }, 2000));
  QTest::qWait(20);
  EXPECT_EQ(shield.state.totalCountText, "3");
}

// Qt's own display is not X here (offscreen), so only the title connection dies with the
// server: its socket then reads as hung up for ever, which must not keep the shield busy.
TEST_F(ShieldWindowDisplayTest, LostDisplayIsLeftAloneAndTheWindowGoesOnServing) {
  shield::ShieldWindow window(shield, titles_.get());
  std::ostringstream log;
  window.SetLog(log);
  window.Initialise();
  windows_.reset();
  server_.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.WatchingTitles(); }, 3000));

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  bool served = false;
  QTimer::singleShot(500, [&] { served = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, 3000));
  QTest::qWait(500);
  getrusage(RUSAGE_SELF, &after);
  const auto seconds = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  EXPECT_LT(seconds(after) - seconds(before), 0.3);  // a second of waiting, not of spinning
  EXPECT_EQ(log.str(),
            "popupshield: the X display of the window titles has gone; popups are no longer "
            "counted\n");
  window.HandleMessage(shield::kOpenLanguageSettingsMessage + 1000);  // unknown: ignored
  EXPECT_FALSE(window.ZoneDialogOpen());
}

}  // namespace
}  // namespace shieldtest
