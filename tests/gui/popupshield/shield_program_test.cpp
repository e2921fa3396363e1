// The popup shield program as a person starts it: without a display, and twice on one.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/popupshield/support/x_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace shieldtest {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> ShieldEnvironment(const testsupport::TempDir& dir,
                                                     const std::string& display) {
  std::map<std::string, std::string> env = testsupport::IsolatedEnvironment(dir.Path());
  env["DISPLAY"] = display;
  env["VANTREL_HOSTS_FILE"] = dir.File("hosts");
  env["QT_QPA_PLATFORM"] = "offscreen";
  return env;
}

bool HostsEntryWritten(const testsupport::TempDir& dir) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream hosts(dir.File("hosts"));
    if (hosts && std::string(std::istreambuf_iterator<char>(hosts), {}).find("Vantrel") !=
                     std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(ShieldProgram, WithoutADisplayItSaysSoInOneLineAndEnds) {
  testsupport::TempDir dir;
  std::map<std::string, std::string> env = ShieldEnvironment(dir, "");
  env["WAYLAND_DISPLAY"] = "";
  env["QT_QPA_PLATFORM"] = "";
  const testsupport::ProgramResult result =
      testsupport::RunProgram(testsupport::BuiltProgram("popupshield"), {}, env, "", 30);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "popupshield: the popup shield needs a display (DISPLAY is not set)\n");
}

TEST(ShieldProgram, SecondShieldOnTheSameDisplayEndsAndOneOnAnotherRuns) {
  std::unique_ptr<XServer> first = XServer::Start(false);
  std::unique_ptr<XServer> second = XServer::Start(false);
  if (!first || !second) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::TempDir dir;
  testsupport::BackgroundProgram running(testsupport::BuiltProgram("popupshield"), {},
                                         ShieldEnvironment(dir, first->Display()));
  ASSERT_TRUE(HostsEntryWritten(dir)) << running.Output();

  const testsupport::ProgramResult again =
      testsupport::RunProgram(testsupport::BuiltProgram("popupshield"), {},
                              ShieldEnvironment(dir, first->Display()), "", 30);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "popupshield: a popup shield is already running for display " +
                           first->Display() + "; this one ends\n");
  EXPECT_TRUE(running.Running());

  testsupport::BackgroundProgram elsewhere(testsupport::BuiltProgram("popupshield"), {},
                                           ShieldEnvironment(dir, second->Display()));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(elsewhere.Running()) << elsewhere.Output();
}

}  // namespace
}  // namespace shieldtest
