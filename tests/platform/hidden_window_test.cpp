#include "platform/hidden_window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::HiddenWindow;

constexpr const char* kHostTitle = "Tolvane (JOV) Window";

class HiddenWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::IsolateEnvironment(dir_.Path()); }
  testsupport::TempDir dir_;
};

std::unique_ptr<HiddenWindow> MustRegister(const std::string& title) {
  std::string error;
  auto window = HiddenWindow::Register(title, &error);
  EXPECT_TRUE(window) << error;
  return window;
}

// Sockets of the window folder: what a look into it finds.
int SocketFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    count += entry.is_socket() ? 1 : 0;
  }
  return count;
}

TEST_F(HiddenWindowTest, MessagesPostedFromAnotherProcessArriveInOrder) {
  auto window = MustRegister(kHostTitle);
  ASSERT_TRUE(window);
  EXPECT_TRUE(platform::HiddenWindowExists(kHostTitle));
  EXPECT_FALSE(window->TakeMessage());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    bool ok = platform::PostWindowMessage(kHostTitle, 0x8005, &error) &&
              platform::PostWindowMessage(kHostTitle, 0x8016, &error);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(window->WaitMessage(2000), 0x8005u);
  EXPECT_EQ(window->TakeMessage(), 0x8016u);
  EXPECT_FALSE(window->TakeMessage());
  EXPECT_FALSE(window->WaitMessage(20));
}

TEST_F(HiddenWindowTest, PostingToATitleNobodyHasFailsClearly) {
  std::string error;
  EXPECT_FALSE(platform::PostWindowMessage(kHostTitle, 0x8005, &error));
  EXPECT_EQ(error, "no running program has the window \"Tolvane (JOV) Window\"");
  EXPECT_FALSE(platform::HiddenWindowExists(kHostTitle));

  auto other = MustRegister("Ostrelle OSR Dialog");
  error.clear();
  EXPECT_FALSE(platform::PostWindowMessage(kHostTitle, 0x8005, &error));
  EXPECT_EQ(error, "no running program has the window \"Tolvane (JOV) Window\"");
}

TEST_F(HiddenWindowTest, ATitleHasOneOwnerAtATimeAndIsFreedWhenItGoes) {
  auto first = MustRegister(kHostTitle);
  std::string error;
  EXPECT_FALSE(HiddenWindow::Register(kHostTitle, &error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  // Titles alike but for their punctuation are different windows.
  auto similar = MustRegister("Tolvane_(JOV)_Window");
  EXPECT_EQ(SocketFiles(platform::HiddenWindowFolder()), 2);

  first.reset();
  EXPECT_FALSE(platform::HiddenWindowExists(kHostTitle));
  EXPECT_EQ(SocketFiles(platform::HiddenWindowFolder()), 1);
  auto again = MustRegister(kHostTitle);
  ASSERT_TRUE(again);
  ASSERT_TRUE(platform::PostWindowMessage(kHostTitle, 8020, &error)) << error;
  EXPECT_EQ(again->WaitMessage(2000), 8020u);
  EXPECT_FALSE(similar->TakeMessage());
}

// A program that crashed leaves its socket file behind; nobody listens on it any more.
TEST_F(HiddenWindowTest, StaleSocketOfACrashedProgramIsReplaced) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    auto window = HiddenWindow::Register(kHostTitle, &error);
    ::_exit(window ? 0 : 1);  // no destructor runs: the files stay as after a crash
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(SocketFiles(platform::HiddenWindowFolder()), 1);
  EXPECT_FALSE(platform::HiddenWindowExists(kHostTitle));

  auto window = MustRegister(kHostTitle);
  ASSERT_TRUE(window);
  std::string error;
  ASSERT_TRUE(platform::PostWindowMessage(kHostTitle, 8021, &error)) << error;
  EXPECT_EQ(window->WaitMessage(2000), 8021u);
}

TEST_F(HiddenWindowTest, DatagramsThatAreNoMessageAreDropped) {
  auto window = MustRegister(kHostTitle);
  ASSERT_TRUE(window);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(platform::HiddenWindowFolder())) {
    if (entry.is_socket()) path = entry.path();
  }
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  const char junk[] = "12345678";
  for (size_t size : {size_t{3}, size_t{8}, size_t{0}}) {
    EXPECT_EQ(::sendto(fd, junk, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(size));
  }
  ::close(fd);
  EXPECT_FALSE(window->TakeMessage());
  std::string error;
  ASSERT_TRUE(platform::PostWindowMessage(kHostTitle, 7, &error));
  EXPECT_EQ(window->WaitMessage(2000), 7u);
}

TEST_F(HiddenWindowTest, FolderIsPrivateAndAnOpenOneIsRefused) {
  const std::string folder = platform::HiddenWindowFolder();
  EXPECT_EQ(folder, dir_.File("runtime/vantrel-windows"));
  auto window = MustRegister(kHostTitle);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  std::string error;
  EXPECT_FALSE(HiddenWindow::Register("Another Window", &error));
  EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
  EXPECT_FALSE(platform::PostWindowMessage(kHostTitle, 1, &error));
  EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
  ::chmod(folder.c_str(), 0700);
}

TEST_F(HiddenWindowTest, LongTitlesStayWithinTheSocketPathLimit) {
  const std::string title(500, 'T');
  auto window = MustRegister(title);
  ASSERT_TRUE(window);
  std::string error;
  ASSERT_TRUE(platform::PostWindowMessage(title, 42, &error)) << error;
  EXPECT_EQ(window->WaitMessage(2000), 42u);
  EXPECT_FALSE(platform::HiddenWindowExists(std::string(499, 'T')));
}

TEST_F(HiddenWindowTest, WithoutRuntimeFolderTheWindowsGoToAPerUserTmpFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::HiddenWindowFolder(), "/tmp/vantrel-windows-" + std::to_string(::geteuid()));
  testsupport::IsolateEnvironment(dir_.Path());
}

}  // namespace
