// The background program on a real desktop (Xvfb, openbox, the trayer tray and a D-Bus
// session): its icon is embedded in the tray, a check that deleted mail sends one
// notification per mailbox, a click on the icon shows the configuration window, and
// `mailfilter show` brings the window back from being minimised.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <thread>

#include "tests/app/two_account_install.h"
#include "tests/gui/tray/desktop_session.h"
#include "tests/gui/tray/fake_notifications.h"

namespace {

using namespace std::chrono_literals;
using traytest::FindWindow;
using traytest::WindowPlace;
using traytest::XTool;

std::string Mail(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nSubject: " + subject +
         "\r\nDate: Thu, 24 Dec 2026 08:00:00 +0000\r\nMessage-ID: <" + subject +
         "@x>\r\n\r\nText.\r\n";
}

class TrayDesktopTest : public TwoAccountInstall {
 protected:
  void SetUp() override {
    std::string missing;
    desktop_ = traytest::DesktopSession::Start(&missing);
    if (!desktop_) GTEST_SKIP() << "no desktop for the tray test: " << missing;
    // New senders become friends, so no prompt waits for an answer.
    SetUpInstall("10003=1\r\n10005=1\r\n10008=2\r\n10009=100000\r\n");
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::WriteFile(install_ + "/Blocked List.jov", "   *@spam.example\r\n");
    env_["DISPLAY"] = desktop_->Display();
    env_["DBUS_SESSION_BUS_ADDRESS"] = desktop_->BusAddress();
    env_["QT_QPA_PLATFORM"] = "xcb";
    env_["XDG_CONFIG_HOME"] = dir_.File("config");
    ASSERT_TRUE(notifications_.Serve(QString::fromStdString(desktop_->BusAddress())));
  }

  // The configuration window ("Tolvane") as the window manager has it: mapped, and its
  // WM_STATE.
  std::string WindowState() {
    std::string id = XTool(desktop_->Display(), {"xdotool", "search", "--name", "^Tolvane$"});
    id = id.substr(0, id.find('\n'));
    if (id.empty()) return "";
    return XTool(desktop_->Display(), {"xprop", "-id", id, "WM_STATE"});
  }
  // The X tools are slow on a loaded machine: the waits go by the clock, not by counts.
  bool WaitForState(const std::string& state, std::chrono::seconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (WindowState().find("window state: " + state) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::unique_ptr<traytest::DesktopSession> desktop_;
  traytest::FakeNotifications notifications_;
};

TEST_F(TrayDesktopTest, TheIconNotifiesDeletionsAndShowsTheWindow) {
  for (const char* user : {"alice", "bob"}) {
    server_->Deliver(user, Mail("deals@spam.example", std::string("sale-") + user));
    server_->Deliver(user, Mail("ann@friends.example", std::string("lunch-") + user));
  }
  testsupport::BackgroundProgram program(testsupport::BuiltProgram("mailfilter"), {}, env_);
  // Embedded in trayer's panel at the top right, not a window of its own. The icon's
  // window exists a moment before the tray takes it in.
  WindowPlace icon;
  auto inThePanel = [&] {
    return FindWindow(desktop_->Display(), "(\"mailfilter\" \"mailfilter\")", &icon) &&
           icon.width > 0 && icon.y < 32 && icon.x > 1024 - 200 - 1;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!inThePanel() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(inThePanel()) << "no tray icon was embedded (last seen at " << icon.x << "," << icon.y
                            << ")\n"
                            << program.Output();

  auto check = Run({"check-now"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  QTRY_COMPARE_WITH_TIMEOUT(notifications_.summaries.size(), qsizetype{2}, 30000);
  QTest::qWait(500);  // and no more than one per mailbox
  notifications_.summaries.sort();
  EXPECT_EQ(notifications_.summaries,
            (QStringList{QStringLiteral("1 message deleted from Imap box mailbox"),
                         QStringLiteral("1 message deleted from Pop box mailbox")}));
  EXPECT_EQ(server_->Messages("alice").size(), 1u);

  // A click on the icon shows the configuration window. The icon is embedded before the
  // tray has placed it for good, so a click that came too early is repeated.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    FindWindow(desktop_->Display(), "(\"mailfilter\" \"mailfilter\")", &icon);
    XTool(desktop_->Display(), {"xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
                                std::to_string(icon.y + icon.height / 2), "click", "1"});
    shown = WaitForState("Normal", 5s);
  }
  ASSERT_TRUE(shown) << WindowState() << program.Output();

  // Minimised, it comes back on `mailfilter show`, in front and active.
  std::string id = XTool(desktop_->Display(), {"xdotool", "search", "--name", "^Tolvane$"});
  id = id.substr(0, id.find('\n'));
  XTool(desktop_->Display(), {"xdotool", "windowminimize", id});
  ASSERT_TRUE(WaitForState("Iconic")) << WindowState();
  auto show = Run({"show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_TRUE(WaitForState("Normal")) << WindowState();
  std::string active;
  const auto activeBy = std::chrono::steady_clock::now() + 10s;
  while (active != id && std::chrono::steady_clock::now() < activeBy) {
    active = XTool(desktop_->Display(), {"xdotool", "getactivewindow"});
    active = active.substr(0, active.find('\n'));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(active, id);

  EXPECT_EQ(Run({"quit"}).exitCode, 0);
  EXPECT_EQ(program.Wait(30000), 1) << program.Output();
}

}  // namespace
