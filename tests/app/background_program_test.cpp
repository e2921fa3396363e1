#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::BackgroundProgram;
using testsupport::BuiltProgram;
using testsupport::ReadFile;
using testsupport::RunProgram;

// The background program under Qt's offscreen platform, in an install folder of its own,
// driven from outside as another program would: `mailfilter show`, `mailfilter quit`.
class BackgroundProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    env_["QT_QPA_PLATFORM"] = "offscreen";
    install_ = dir_.File("install");
    auto setup = RunProgram(BuiltProgram("mailfilter"), {"setup", install_}, env_);
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    testsupport::WriteFile(install_ + "/Settings.ini", "[SETTINGS]\r\n10004=60\r\n");
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(BuiltProgram("mailfilter"), args, env_);
  }

  // Waits until the running program answers on its hidden window.
  bool WaitUntilListening(BackgroundProgram& program) {
    for (int i = 0; i < 500 && program.Running(); ++i) {
      if (std::filesystem::exists(dir_.File("runtime/vantrel-windows")) &&
          !std::filesystem::is_empty(dir_.File("runtime/vantrel-windows")))
        return true;
      ::usleep(20000);
    }
    return false;
  }

  testsupport::TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string install_;
};

TEST_F(BackgroundProgramTest, ShowAndQuitReachTheRunningProgramWhichWritesNothing) {
  const std::string settingsBefore = ReadFile(install_ + "/Settings.ini");
  BackgroundProgram program(BuiltProgram("mailfilter"), {}, env_);
  ASSERT_TRUE(WaitUntilListening(program)) << program.Output();

  auto show = Run({"show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;

  auto second = Run({});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("already running"), std::string::npos) << second.out;
  EXPECT_TRUE(program.Running());

  auto quit = Run({"quit"});
  EXPECT_EQ(quit.exitCode, 0) << quit.err;
  EXPECT_EQ(program.Wait(20000), 1) << program.Output();
  EXPECT_EQ(ReadFile(install_ + "/Settings.ini"), settingsBefore);
  EXPECT_FALSE(std::filesystem::exists(install_ + "/history.jov"));
}

TEST_F(BackgroundProgramTest, ShowAndQuitSayClearlyWhenNoFilterRuns) {
  for (const char* command : {"show", "quit"}) {
    auto result = Run({command});
    EXPECT_EQ(result.exitCode, 1) << command;
    EXPECT_NE(result.err.find("no running mail filter"), std::string::npos) << result.err;
  }
}

TEST_F(BackgroundProgramTest, CheckRefusesWhileTheBackgroundProgramRuns) {
  BackgroundProgram program(BuiltProgram("mailfilter"), {}, env_);
  ASSERT_TRUE(WaitUntilListening(program)) << program.Output();
  auto check = Run({"check"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.err.find("running"), std::string::npos) << check.err;
  EXPECT_EQ(Run({"quit"}).exitCode, 0);
  EXPECT_EQ(program.Wait(20000), 1);
}

}  // namespace
