// The hidden window counting on a real display: the title table wakes the poll timer,
// which counts a newly marked title at its next tick and goes quiet again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "popupshield/core/catch_monitor.h"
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

}  // namespace
}  // namespace shieldtest
