// `mailfilter` started where there is no display at all (a text console, an ssh login):
// it says what is missing and ends, instead of aborting inside Qt, and touches nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace acceptance {
namespace {

TEST(NoDisplayTest, BackgroundProgramExplainsAndEndsWithoutAnyFile) {
  testsupport::TempDir dir;
  const std::map<std::string, std::string> env = {{"VANTREL_REGISTRY", dir.File("registry.db")},
                                                  {"XDG_RUNTIME_DIR", dir.Path()},
                                                  {"DISPLAY", ""},
                                                  {"WAYLAND_DISPLAY", ""},
                                                  {"QT_QPA_PLATFORM", ""}};
  const testsupport::ProgramResult result =
      testsupport::RunProgram(testsupport::BuiltProgram("mailfilter"), {}, env, "", 30);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("needs a display"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("mailfilter check"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("registry.db")));
}

}  // namespace
}  // namespace acceptance
