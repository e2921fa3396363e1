// `mailfilter` (the background program) started from the desktop on an install folder it
// cannot write to: a person who started it from a menu reads no standard error, so the
// reason must be in a message box too. Root writes anywhere, so the program runs as the
// second local user on a folder of theirs; the box-watch plugin saves and answers the box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/read_only_install.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyInstallBoxTest, TheBackgroundProgramSaysSoInABoxAndOnStandardError) {
  testsupport::TempDir dir;
  std::string whyNot;
  const std::optional<testsupport::ReadOnlyInstall> folder =
      testsupport::MakeReadOnlyInstall(dir, {"boxes"}, &whyNot);
  if (!folder) GTEST_SKIP() << whyNot;
  const std::string& install = folder->install;
  const std::string boxes = dir.File("boxes");

  const testsupport::ProgramResult result = testsupport::RunProgram(
      folder->setpriv, folder->AsUser(testsupport::BuiltProgram("mailfilter")),
      {{"VANTREL_REGISTRY", folder->hive},
       {"XDG_RUNTIME_DIR", folder->runtime},
       {"HOME", dir.Path()},
       {"QT_QPA_PLATFORM", "offscreen"},
       {"QT_PLUGIN_PATH", VANTREL_TEST_PLUGINS},
       {"QT_QPA_GENERIC_PLUGINS", "boxwatch"},
       {"VANTREL_BOX_WATCH_DIR", boxes}},
      "", 60);
  folder->MakeWritable();

  const std::string said = "he install folder " + install +
                           " cannot be written (Permission denied): the history, the lists, the "
                           "settings and the quarantine could not be saved, so the mail filter "
                           "does not start";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("mailfilter: t" + said + "\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("running"), std::string::npos) << result.err;

  // One box, with the program's caption and the same words.
  ASSERT_TRUE(fs::exists(boxes + "/box-1.txt")) << "no message box was shown\n" << result.err;
  EXPECT_FALSE(fs::exists(boxes + "/box-2.txt"));
  EXPECT_EQ(testsupport::ReadFile(boxes + "/box-1.txt"), "Tolvane\nT" + said + ".\n");
  const std::string shots = std::string(VANTREL_BINARY_DIR) + "/screenshots";
  fs::create_directories(shots);
  fs::copy_file(boxes + "/box-1.png", shots + "/read_only_install_box.png",
                fs::copy_options::overwrite_existing);
  EXPECT_GT(fs::file_size(shots + "/read_only_install_box.png"), 0u);
}

}  // namespace
