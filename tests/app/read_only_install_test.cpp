// `mailfilter check` on an install folder it cannot write to (read-only, or a read-only
// remount): it must say so and what that means, not that another mail filter is running.
// Root writes anywhere, so the check runs as the second local user on a folder of theirs.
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

TEST(ReadOnlyInstallTest, CheckSaysTheInstallFolderCannotBeWritten) {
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
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  for (const std::string& path : {install, dir.File("hive"), runtime}) GiveTo(path, *user);
  ::chmod(install.c_str(), 0500);

  const testsupport::ProgramResult result = testsupport::RunProgram(
      setpriv,
      {"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
       "--clear-groups", testsupport::BuiltProgram("mailfilter"), "check"},
      {{"VANTREL_REGISTRY", hive}, {"XDG_RUNTIME_DIR", runtime}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("the install folder " + install +
                            " cannot be written (Permission denied): no history, sender list or "
                            "quarantine copy could be saved"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("running"), std::string::npos) << result.err;
  ::chmod(install.c_str(), 0700);
}

}  // namespace
