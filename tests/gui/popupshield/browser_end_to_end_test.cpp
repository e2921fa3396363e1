// The popup shield with a real browser: the extension in browser/ loaded into Firefox (as
// a temporary add-on) or Chromium (unpacked), both under Xvfb with a window manager, and a
// test page on 127.0.0.1 that opens five popups nobody asked for and one on a click.
// The shield counts exactly the five, the clicked popup opens, and the browser's title is
// its own again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/registry.h"
#include "platform/x11/window_titles.h"
#include "tests/gui/popupshield/desktop_helpers.h"
#include "tests/gui/popupshield/marionette_client.h"
#include "tests/gui/popupshield/test_page_server.h"
#include "tests/popupshield/support/x_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace shieldtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMarker = "VantrelCatchAnotherPopup";
constexpr const char* kPageTitle = "Popup test page";
constexpr const char* kAskedTitle = "Requested popup";

// Five ways a page opens a window by itself, each once, then a button whose click opens
// one the person asked for.
const char* const kTestPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Popup test page</title></head>
<body style="margin:0">
<button id="ask" style="position:absolute;left:0;top:0;width:600px;height:400px">Open</button>
<a id="link" href="/unrequested.html?link" target="_blank">link</a>
<form id="form" action="/unrequested.html" target="_blank"><input name="form" value="1"></form>
<script>
  window.addEventListener("load", () => {
    // A browser may show its first page before its extensions are ready: load it again
    // until the blocker is in it.
    if (!window.__vantrelPopupBlocker) {
      setTimeout(() => location.reload(), 500);
      return;
    }
    window.open("/unrequested.html?1", "first", "width=300,height=200");
    window.open("/unrequested.html?2", "_blank");
    setTimeout(() => {
      const under = window.open("/unrequested.html?under", "under", "width=300,height=200");
      if (under) under.blur();
      window.focus();
      document.getElementById("link").click();
      document.getElementById("form").submit();
    }, 300);
  });
  document.getElementById("ask").addEventListener("click", () => {
    window.open("/asked.html", "asked", "width=400,height=300");
  });
</script></body></html>)";

const char* const kUnrequestedPage =
    "<!DOCTYPE html><html><head><title>Unrequested popup</title></head><body>no</body></html>";
const char* const kAskedPage =
    "<!DOCTYPE html><html><head><title>Requested popup</title></head><body>yes</body></html>";

struct Browser {
  const char* name;
  const char* program;
  const char* titleEnd;  // what the browser adds to a page's title in its window's
};

class BrowserEndToEndTest : public ::testing::TestWithParam<Browser> {
 protected:
  void SetUp() override {
    browserPath_ = OnPath(GetParam().program);
    if (browserPath_.empty()) GTEST_SKIP() << GetParam().program << " is not installed";
    server_ = XServer::Start(true);
    ASSERT_TRUE(server_) << "Xvfb or openbox is not installed";
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    env_["DISPLAY"] = server_->Display();
    env_["HOME"] = dir_.Path();
    env_["VANTREL_HOSTS_FILE"] = dir_.File("hosts");
    // The shield's own dialogs need no screen here; it reads titles from DISPLAY.
    env_["QT_QPA_PLATFORM"] = "offscreen";
    registry_ = std::make_unique<platform::Registry>(env_.at("VANTREL_REGISTRY"));
    registry_->CreateKey(platform::kProductKey);
    registry_->SetString(platform::kProductKey, "Path", dir_.Path());
    std::string error;
    titles_ = platform::x11::OpenPolledWindowTitles(server_->Display(), &error);
    ASSERT_TRUE(titles_) << error;
  }

  std::string Count() {
    return registry_->QueryString(platform::kProductKey, "Total Count", 260).value_or("none");
  }

  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& window : titles_->Windows()) titles.push_back(window.title);
    return titles;
  }

  std::optional<platform::x11::TitledWindow> WindowTitled(const std::string& start) {
    for (auto& window : titles_->Windows()) {
      if (window.title.rfind(start, 0) == 0) return window;
    }
    return std::nullopt;
  }

  bool AnyTitleMarked() {
    for (const std::string& title : Titles()) {
      if (title.find(kMarker) != std::string::npos) return true;
    }
    return false;
  }

  void StartShield() {
    shield_ = std::make_unique<testsupport::BackgroundProgram>(
        testsupport::BuiltProgram("popupshield"), std::vector<std::string>{}, env_);
    // The hosts entry is written at start-up, just before the titles are watched.
    ASSERT_TRUE(WaitFor(
        [&] {
          std::ifstream hosts(dir_.File("hosts"));
          return hosts && std::string(std::istreambuf_iterator<char>(hosts), {}).find("Vantrel") !=
                              std::string::npos;
        },
        20s))
        << shield_->Output();
    std::this_thread::sleep_for(500ms);
  }

  void StartFirefox(const std::string& url) {
    const std::string profile = dir_.File("firefox-profile");
    std::filesystem::create_directories(profile);
    std::ofstream prefs(profile + "/user.js");
    for (const char* pref : {
             R"("marionette.port", 0)",
             R"("browser.shell.checkDefaultBrowser", false)",
             R"("browser.startup.homepage_override.mstone", "ignore")",
             R"("browser.aboutwelcome.enabled", false)",
             R"("datareporting.policy.dataSubmissionEnabled", false)",
             R"("toolkit.telemetry.reportingpolicy.firstRun", false)",
             R"("app.update.disabledForTesting", true)",
             R"("browser.tabs.warnOnClose", false)",
         }) {
      prefs << "user_pref(" << pref << ");\n";
    }
    prefs.close();
    browser_ = std::make_unique<testsupport::BackgroundProgram>(
        browserPath_,
        std::vector<std::string>{"--marionette", "--no-remote", "--profile", profile,
                                 "about:blank"},
        env_);
    // With port 0 Firefox picks one and names it in the profile.
    std::string port;
    ASSERT_TRUE(WaitFor(
        [&] {
          std::ifstream file(profile + "/MarionetteActivePort");
          return file && (file >> port) && !port.empty();
        },
        60s))
        << browser_->Output();
    std::unique_ptr<MarionetteClient> control;
    ASSERT_TRUE(WaitFor(
        [&] { return (control = MarionetteClient::Connect(std::stoi(port))) != nullptr; }, 20s));
    ASSERT_TRUE(MarionetteClient::Succeeded(control->Command("WebDriver:NewSession", "{}")));
    const std::string reply =
        control->Command("Addon:Install", "{\"path\":" + JsonString(VANTREL_SOURCE_DIR "/browser") +
                                              ",\"temporary\":true}");
    ASSERT_TRUE(MarionetteClient::Succeeded(reply)) << reply;
    ASSERT_TRUE(MarionetteClient::Succeeded(
        control->Command("WebDriver:Navigate", "{\"url\":" + JsonString(url) + "}")));
    marionette_ = std::move(control);
  }

  void StartChromium(const std::string& url) {
    browser_ = std::make_unique<testsupport::BackgroundProgram>(
        browserPath_,
        std::vector<std::string>{"--no-sandbox", "--user-data-dir=" + dir_.File("chromium-profile"),
                                 "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                                 "--password-store=basic",
                                 "--load-extension=" VANTREL_SOURCE_DIR "/browser", url},
        env_);
  }

  testsupport::TempDir dir_;
  std::string browserPath_;
  std::unique_ptr<XServer> server_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<platform::Registry> registry_;
  std::unique_ptr<platform::x11::WindowTitles> titles_;
  std::unique_ptr<testsupport::BackgroundProgram> shield_;
  std::unique_ptr<testsupport::BackgroundProgram> browser_;
  std::unique_ptr<MarionetteClient> marionette_;
};

TEST_P(BrowserEndToEndTest, CountsTheFiveUnrequestedPopupsAndLetsTheAskedOneOpen) {
  TestPageServer pages({{"/popups.html", kTestPage},
                        {"/unrequested.html", kUnrequestedPage},
                        {"/asked.html", kAskedPage}});
  StartShield();
  const std::string url = pages.Url("/popups.html");
  if (std::string(GetParam().name) == "Firefox") {
    StartFirefox(url);
  } else {
    StartChromium(url);
  }
  if (HasFatalFailure()) return;

  ASSERT_TRUE(WaitFor([&] { return WindowTitled(kPageTitle).has_value(); }, 60s))
      << browser_->Output();
  EXPECT_TRUE(WaitFor([&] { return Count() == "5"; }, 30s)) << "count " << Count();
  // Each mark is taken away again and nothing is counted twice.
  EXPECT_TRUE(WaitFor([&] { return !AnyTitleMarked(); }, 10s));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Count(), "5");
  EXPECT_FALSE(AnyTitleMarked());
  EXPECT_EQ(pages.Requests("/unrequested.html"), 0);
  SaveScreenshot(server_->Display(), std::string("browser_") + GetParam().name + "_blocked");

  // The person's own click opens its popup, and it is not counted.
  const std::optional<platform::x11::TitledWindow> page = WindowTitled(kPageTitle);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->title, std::string(kPageTitle) + GetParam().titleEnd);
  const testsupport::ProgramResult click = testsupport::RunProgram(
      OnPath("xdotool"),
      {"mousemove", "--sync", "--window", std::to_string(page->id), "300", "300", "click", "1"},
      env_);
  ASSERT_EQ(click.exitCode, 0) << click.err;
  EXPECT_TRUE(WaitFor([&] { return WindowTitled(kAskedTitle).has_value(); }, 20s));
  EXPECT_EQ(pages.Requests("/asked.html"), 1);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Count(), "5");
  EXPECT_FALSE(AnyTitleMarked());
  SaveScreenshot(server_->Display(), std::string("browser_") + GetParam().name + "_asked");
  if (marionette_) marionette_->Command("Marionette:Quit", "{}");
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserEndToEndTest,
                         ::testing::Values(Browser{"Firefox", "firefox-esr",
                                                   " \u2014 Mozilla Firefox"},
                                           Browser{"Chromium", "chromium", " - Chromium"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shieldtest
