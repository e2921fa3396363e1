// `mailfilter check` on an install folder it cannot write to (read-only, or a read-only
// remount): it must say so and what that means, not that another mail filter is running.
// Root writes anywhere, so the check runs as the second local user on a folder of theirs.
#include "tests/support/read_only_install.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

TEST(ReadOnlyInstallTest, CheckSaysTheInstallFolderCannotBeWritten) {
  testsupport::TempDir dir;
  std::string whyNot;
  const std::optional<testsupport::ReadOnlyInstall> folder =
      testsupport::MakeReadOnlyInstall(dir, {}, &whyNot);
  if (!folder) GTEST_SKIP() << whyNot;
  const std::string& install = folder->install;

  const testsupport::ProgramResult result = testsupport::RunProgram(
      folder->setpriv, folder->AsUser(testsupport::BuiltProgram("mailfilter"), {"check"}),
      {{"VANTREL_REGISTRY", folder->hive}, {"XDG_RUNTIME_DIR", folder->runtime}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("the install folder " + install +
                            " cannot be written (Permission denied): no history, sender list or "
                            "quarantine copy could be saved"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("running"), std::string::npos) << result.err;
  folder->MakeWritable();
}

}  // namespace
