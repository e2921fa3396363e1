// `mailfilter` (the background program) started from the desktop on an install folder it
// cannot write to: a person who started it from a menu reads no standard error, so the
// reason must be in a message box too. Root writes anywhere, so the program runs as the
// second local user on a folder of theirs; the box-watch plugin saves and answers the box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "tests/support/daemon_control.h"
#include "tests/support/run_program.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void GiveTo(const std::string& path, const testsupport::LocalUser& user) {
  for (const auto& item : fs::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(item.path().c_str(), user.uid, user.gid), 0) << item.path();
  ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0);
}

TEST(ReadOnlyInstallBoxTest, TheBackgroundProgramSaysSoInABoxAndOnStandardError) {
  std::string whyNot;
  std::optional<testsupport::LocalUser> user = testsupport::SecondLocalUser(&whyNot);
  if (!user) GTEST_SKIP() << whyNot;
  const std::string setpriv = testsupport::FindProgram("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "needs setpriv to run the program as the second user";

  testsupport::TempDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string install = dir.File("install");
  fs::create_directory(install);
  testsupport::WriteFile(install + "/Settings.ini", "");
  const std::string hive = dir.File("hive/registry.db");
  {
    platform::Registry registry(hive);
    ASSERT_TRUE(registry.CreateKey(platform::kProductKey));
    ASSERT_TRUE(registry.SetString(platform::kProductKey, "Path", install));
  }
  const std::string runtime = dir.File("runtime");
  const std::string boxes = dir.File("boxes");
  for (const std::string& folder : {runtime, boxes}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  for (const std::string& path : {install, dir.File("hive"), runtime, boxes}) GiveTo(path, *user);
  ::chmod(install.c_str(), 0500);

  const testsupport::ProgramResult result = testsupport::RunProgram(
      setpriv,
      {"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
       "--clear-groups", testsupport::BuiltProgram("mailfilter")},
      {{"VANTREL_REGISTRY", hive},
       {"XDG_RUNTIME_DIR", runtime},
       {"HOME", dir.Path()},
       {"QT_QPA_PLATFORM", "offscreen"},
       {"QT_PLUGIN_PATH", VANTREL_TEST_PLUGINS},
       {"QT_QPA_GENERIC_PLUGINS", "boxwatch"},
       {"VANTREL_BOX_WATCH_DIR", boxes}},
      "", 60);
  ::chmod(install.c_str(), 0700);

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
