#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mailfilter/app/commands.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every file below a folder with its bytes, modification time and inode: a file written
// again, even with the same bytes in the same clock tick, is a new inode.
struct FileState {
  std::string bytes;
  fs::file_time_type modified;
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> Snapshot(const fs::path& folder) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    stat(entry.path().c_str(), &info);
    files[entry.path().string()] = {testsupport::ReadFile(entry.path()), entry.last_write_time(),
                                    info.st_ino};
  }
  return files;
}

class SetupCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::IsolateEnvironment(tmp_.Path());
    resources_ = tmp_.File("resources");
    fs::create_directories(resources_ + "/Language");
    fs::create_directories(resources_ + "/Flags");
    testsupport::WriteFile(resources_ + "/Language/English.ini", "[Vantrel]\r\n9001=Close\r\n");
    testsupport::WriteFile(resources_ + "/Language/Deutsch.ini",
                           "[Vantrel]\r\n9001=Schliessen\r\n");
    testsupport::WriteFile(resources_ + "/Language/notes.txt", "not a language");
    testsupport::WriteFile(resources_ + "/Flags/English.bmp", "BM-english");
    testsupport::WriteFile(resources_ + "/Flags/default.bmp", "BM-default");
    setenv("VANTREL_RESOURCES", resources_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VANTREL_RESOURCES"); }

  static int Setup(std::vector<std::string> args) {
    args.insert(args.begin(), {"mailfilter", "setup"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return app::RunSetupCommand(static_cast<int>(args.size()), argv.data());
  }

  static std::optional<std::string> RegistryValue(const std::string& name) {
    platform::Registry registry;
    return registry.QueryString(platform::kProductKey, name, 255);
  }

  testsupport::TempDir tmp_;
  std::string resources_;
};

TEST_F(SetupCommandTest, CreatesTheInstallFolderAndRegistersIt) {
  const std::string dir = tmp_.File("opt/vantrel");
  ASSERT_EQ(Setup({dir}), 0);

  EXPECT_TRUE(fs::is_regular_file(dir + "/Settings.ini"));
  EXPECT_EQ(fs::file_size(dir + "/Settings.ini"), 0u);
  EXPECT_EQ(testsupport::ReadFile(dir + "/Language/English.ini"), "[Vantrel]\r\n9001=Close\r\n");
  EXPECT_TRUE(fs::exists(dir + "/Language/Deutsch.ini"));
  EXPECT_FALSE(fs::exists(dir + "/Language/notes.txt"));
  EXPECT_EQ(testsupport::ReadFile(dir + "/Flags/default.bmp"), "BM-default");
  EXPECT_TRUE(fs::exists(dir + "/Flags/English.bmp"));

  EXPECT_EQ(RegistryValue("Path"), dir);
  EXPECT_EQ(RegistryValue("Language"), "English");
}

mode_t BitsOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Under umask 000 nothing it makes may be writable by others: another user could plant
// links and folders among the data files.
TEST_F(SetupCommandTest, UnderUmask000NothingIsOpenToOthersAndANewInstallFolderIsPrivate) {
  const std::string dir = tmp_.File("opt/shared/vantrel");
  const mode_t before = umask(0);
  const int code = Setup({dir});
  umask(before);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(BitsOf(dir), 0700u);
  EXPECT_EQ(BitsOf(tmp_.File("opt")), 0755u);
  EXPECT_EQ(BitsOf(tmp_.File("opt/shared")), 0755u);
  for (const char* name : {"Language", "Flags"}) EXPECT_EQ(BitsOf(dir + "/" + name), 0755u) << name;
  for (const char* name : {"Settings.ini", "Language/English.ini", "Flags/default.bmp"})
    EXPECT_EQ(BitsOf(dir + "/" + name) & 022, 0u) << name;

  // A folder that is there already keeps its bits; the umask narrows new ones further.
  const std::string existing = tmp_.File("existing");
  fs::create_directory(existing);
  chmod(existing.c_str(), 0750);
  const mode_t narrow = umask(077);
  EXPECT_EQ(Setup({existing}), 0);
  umask(narrow);
  EXPECT_EQ(BitsOf(existing), 0750u);
  EXPECT_EQ(BitsOf(existing + "/Language"), 0700u);
}

// A link where the install folder is to go, to one of the user's own files: the setup
// fails and the file keeps its bits (the folder's mode is never set through the name).
TEST_F(SetupCommandTest, ALinkInTheFoldersPlaceNeverLendsItTheFoldersBits) {
  const std::string secret = tmp_.File("secret");
  testsupport::WriteFile(secret, "private");
  chmod(secret.c_str(), 0600);
  const std::string dir = tmp_.File("install");
  fs::create_symlink(secret, dir);
  const mode_t before = umask(0);
  const int code = Setup({dir});
  umask(before);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(BitsOf(secret), 0600u);
  EXPECT_EQ(testsupport::ReadFile(secret), "private");
}

TEST_F(SetupCommandTest, SecondRunChangesNoFileAndKeepsTheChosenLanguage) {
  const std::string dir = tmp_.File("install");
  ASSERT_EQ(Setup({dir}), 0);
  testsupport::WriteFile(dir + "/Settings.ini", "[SETTINGS]\r\n10008=2\r\n");
  testsupport::WriteFile(dir + "/Language/English.ini", "[Vantrel]\r\n9001=Done\r\n");
  testsupport::WriteFile(dir + "/history.jov", "a|b|c||||-*-*-||body >>==<JOVENDMSG>==<<\r\n");
  fs::remove(dir + "/Language/Deutsch.ini");
  platform::Registry registry;
  ASSERT_TRUE(registry.SetString(platform::kProductKey, "Language", "Deutsch"));
  const auto before = Snapshot(dir);

  ASSERT_EQ(Setup({dir}), 0);
  auto after = Snapshot(dir);
  // The one thing a second run adds is the language file that had gone missing.
  ASSERT_EQ(after.erase(dir + "/Language/Deutsch.ini"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(RegistryValue("Language"), "Deutsch");
  EXPECT_EQ(RegistryValue("Path"), dir);
}

TEST_F(SetupCommandTest, RegistersTheFolderAbsoluteWithoutTrailingSlash) {
  ASSERT_EQ(Setup({tmp_.Path() + "/a/./b/../c/"}), 0);
  EXPECT_EQ(RegistryValue("Path"), tmp_.Path() + "/a/c");
  EXPECT_TRUE(fs::exists(tmp_.Path() + "/a/c/Settings.ini"));
}

TEST_F(SetupCommandTest, FailuresExitNonZeroAndRegisterNothing) {
  testsupport::WriteFile(tmp_.File("plain-file"), "x");
  const std::string tooLong = tmp_.Path() + "/" + std::string(100, 'x') + "/" +
                              std::string(100, 'y') + "/" + std::string(60, 'z');
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{}, 2},
      {{""}, 2},
      {{"one", "two"}, 2},
      {{tmp_.File("plain-file") + "/install"}, 1},  // a file where a folder must go
      {{tooLong}, 1},  // "Path" would not fit the buffer start-up reads it into
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Setup(c.args), c.exitCode) << ::testing::PrintToString(c.args);
  }
  EXPECT_FALSE(RegistryValue("Path"));
  EXPECT_FALSE(fs::exists(tmp_.Path() + "/" + std::string(100, 'x')));
}

TEST_F(SetupCommandTest, FallsBackToTheShippedLanguageFilesOfTheSourceTree) {
  setenv("VANTREL_RESOURCES", tmp_.File("nowhere").c_str(), 1);
  ASSERT_EQ(Setup({tmp_.File("from-source")}), 0);
  EXPECT_EQ(
      testsupport::ReadFile(tmp_.File("from-source/Language/English.ini")),
      testsupport::ReadFile(std::string(VANTREL_SOURCE_DIR) + "/resources/Language/English.ini"));
}

}  // namespace
