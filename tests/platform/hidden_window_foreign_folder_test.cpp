// The socket folder in /tmp is a name anybody can take first. A folder there that belongs
// to another user must never hold our sockets, nor stop our programs: they pass it over
// for a private folder of their own and say which.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/hidden_window.h"
#include "platform/hidden_window_folder.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Tolvane (JOV) Window";

// Here the user whose programs run is the second local user, and the folder in /tmp
// belongs to root: the same attack with the roles turned round, so that no folder a real
// program of this machine uses is touched.
TEST(HiddenWindowForeignFolderTest, FolderOfAnotherUserInTmpIsPassedOverForAPrivateOne) {
  std::string whyNot;
  std::optional<testsupport::LocalUser> user = testsupport::SecondLocalUser(&whyNot);
  if (!user) GTEST_SKIP() << whyNot;
  testsupport::TempDir dir;
  const std::string home = dir.File("home");
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), user->uid, user->gid), 0);
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string taken = "/tmp/vantrel-windows-" + std::to_string(user->uid);
  fs::remove_all(taken);
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  ::chmod(taken.c_str(), 0777);

  const bool ran = testsupport::RunAsUser(*user, [&] {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", home.c_str(), 1);
    const std::string folder = platform::HiddenWindowFolder();
    const std::string note = platform::HiddenWindowFolderNote();
    std::string error;
    auto window = platform::HiddenWindow::Register(kTitle, &error);
    const bool posted = window && platform::PostWindowMessage(kTitle, 0x8005, &error) &&
                        window->WaitMessage(2000) == 0x8005u;
    struct stat st {};
    const bool privateFolder = ::lstat(folder.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
    return folder == home + "/.cache/vantrel-windows" && privateFolder && posted &&
           note.find(taken) != std::string::npos && note.find(folder) != std::string::npos;
  });
  EXPECT_TRUE(ran) << "the second user's program could not use a private folder of its own";
  EXPECT_TRUE(fs::is_empty(taken));
  fs::remove_all(taken);
}

TEST(HiddenWindowForeignFolderTest, OwnFolderNeedsNoNote) {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  EXPECT_EQ(platform::HiddenWindowFolderNote(), "");
  EXPECT_EQ(platform::HiddenWindowFolder(), dir.File("runtime/vantrel-windows"));
}

}  // namespace
