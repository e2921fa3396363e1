// The lock that keeps one mail filter per install folder, and the difference between a
// folder another filter holds and one that cannot be written at all.
#include "mailfilter/store/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLockTest, HeldLockSaysNothingOfWriting) {
  testsupport::TempDir dir;
  InstanceLock first, second;
  std::string cannotWrite = "x";
  ASSERT_TRUE(first.TryAcquire(dir.Path(), &cannotWrite));
  EXPECT_EQ(cannotWrite, "");
  // flock locks belong to the open file, so a second one in this process is refused too.
  EXPECT_FALSE(second.TryAcquire(dir.Path(), &cannotWrite));
  EXPECT_EQ(cannotWrite, "");
}

// Root may write anywhere, so as root the folder belongs to the second local user, who
// tries it.
TEST(InstanceLockTest, ReadOnlyInstallFolderSaysItCannotBeWritten) {
  testsupport::TempDir dir;
  const std::string install = dir.File("install");
  fs::create_directory(install);
  ::chmod(install.c_str(), 0500);
  auto tryIt = [&] {
    InstanceLock lock;
    std::string cannotWrite;
    return !lock.TryAcquire(install, &cannotWrite) &&
           cannotWrite.find("Permission denied") != std::string::npos;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(tryIt());
  } else {
    std::string whyNot;
    std::optional<testsupport::LocalUser> user = testsupport::SecondLocalUser(&whyNot);
    if (!user) GTEST_SKIP() << whyNot;
    ::chmod(dir.Path().c_str(), 0711);
    ASSERT_EQ(::chown(install.c_str(), user->uid, user->gid), 0);
    EXPECT_TRUE(testsupport::RunAsUser(*user, tryIt));
  }
  ::chmod(install.c_str(), 0700);
}

}  // namespace
}  // namespace store
