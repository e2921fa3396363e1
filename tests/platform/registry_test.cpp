#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::Registry;
using platform::RegType;

constexpr const char* kZelmar = "HKLM\\Software\\Vantrel\\Orvik\\Zelmar";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::IsolateEnvironment(dir_.Path()); }
  std::string Hive() const { return dir_.File("registry.db"); }
  testsupport::TempDir dir_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(RegistryTest, ValuesRoundTripWhateverTheLetterCase) {
  Registry registry;
  EXPECT_EQ(registry.HivePath(), Hive());
  ASSERT_TRUE(registry.CreateKey(kZelmar));
  EXPECT_TRUE(registry.KeyExists("hkey_local_machine\\SOFTWARE\\vantrel"));
  EXPECT_TRUE(registry.KeyExists("software\\vantrel\\orvik\\zelmar\\"));
  EXPECT_FALSE(registry.KeyExists("Software\\Vantrel\\Orvik\\Zelma"));

  ASSERT_TRUE(registry.SetString(kZelmar, "Path", "/opt/vantrel"));
  ASSERT_TRUE(registry.SetDword(kZelmar, "Total Count", 0xFFFFFFFFu));
  ASSERT_TRUE(registry.SetString("hklm\\software\\VANTREL\\orvik\\zelmar", "LANGUAGE", "English"));
  ASSERT_TRUE(registry.SetString(kZelmar, "language", "Deutsch"));

  EXPECT_EQ(registry.QueryString("Software\\Vantrel\\Orvik\\Zelmar", "PATH", 255), "/opt/vantrel");
  EXPECT_EQ(registry.QueryDword(kZelmar, "total count"), 0xFFFFFFFFu);
  EXPECT_EQ(registry.QueryString(kZelmar, "Language", 255), "Deutsch");
  // A value of the other type is not read as this one.
  EXPECT_FALSE(registry.QueryString(kZelmar, "Total Count", 255));
  EXPECT_FALSE(registry.QueryDword(kZelmar, "Path"));

  auto values = registry.ListValues(kZelmar);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "LANGUAGE");  // the name keeps the case it was first written in
  EXPECT_EQ(values[1].name, "Path");
  EXPECT_EQ(values[2].name, "Total Count");
  EXPECT_EQ(values[2].type, RegType::Dword);

  // A fresh connection sees the same hive.
  Registry other;
  EXPECT_EQ(other.QueryString(kZelmar, "path", 255), "/opt/vantrel");
}

TEST_F(RegistryTest, SettingAValueNeedsItsKey) {
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("Software\\Vantrel"));
  EXPECT_FALSE(registry.SetString(kZelmar, "Path", "x"));
  EXPECT_FALSE(registry.KeyExists(kZelmar));
  EXPECT_TRUE(registry.ListValues(kZelmar).empty());
}

TEST_F(RegistryTest, TextMustFitTheBufferWithItsTerminatingZero) {
  struct Case {
    size_t buffer;
    size_t length;
    bool fits;
  };
  const Case cases[] = {{255, 253, true},  {255, 254, true},   {255, 255, false}, {260, 259, true},
                        {260, 260, false}, {260, 1000, false}, {1, 0, true},      {0, 0, false}};
  Registry registry;
  ASSERT_TRUE(registry.CreateKey(kZelmar));
  for (const Case& c : cases) {
    const std::string text(c.length, 'p');
    ASSERT_TRUE(registry.SetString(kZelmar, "Path", text));
    auto read = registry.QueryString(kZelmar, "Path", c.buffer);
    EXPECT_EQ(read.has_value(), c.fits) << c.length << " characters, buffer " << c.buffer;
    if (read) {
      EXPECT_EQ(*read, text);
    }
  }
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeysButNotItsNeighbours) {
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("Software\\A\\B\\C"));
  ASSERT_TRUE(registry.CreateKey("Software\\A\\BC"));
  ASSERT_TRUE(registry.SetString("Software\\A\\B\\C", "x", "1"));
  ASSERT_TRUE(registry.SetString("Software\\A\\BC", "x", "2"));

  EXPECT_TRUE(registry.DeleteValue("software\\a\\bc", "X"));
  EXPECT_FALSE(registry.DeleteValue("software\\a\\bc", "X"));
  ASSERT_TRUE(registry.SetString("Software\\A\\BC", "x", "2"));

  EXPECT_TRUE(registry.DeleteKey("SOFTWARE\\a\\b"));
  EXPECT_FALSE(registry.KeyExists("Software\\A\\B"));
  EXPECT_FALSE(registry.KeyExists("Software\\A\\B\\C"));
  EXPECT_FALSE(registry.QueryString("Software\\A\\B\\C", "x", 255));
  EXPECT_EQ(registry.QueryString("Software\\A\\BC", "x", 255), "2");
  EXPECT_FALSE(registry.DeleteKey("Software\\A\\B"));
  EXPECT_FALSE(registry.DeleteKey("HKLM"));  // the root itself stays
}

TEST_F(RegistryTest, MissingHiveReadsAsEmptyAndIsCreatedPrivateByTheFirstWrite) {
  const std::string folder = dir_.File("data/vantrel");
  const std::string hive = folder + "/registry.db";
  Registry registry(hive);
  EXPECT_FALSE(registry.KeyExists(kZelmar));
  EXPECT_FALSE(registry.QueryString(kZelmar, "Path", 255));
  EXPECT_FALSE(registry.QueryDword(kZelmar, "Total Count"));
  EXPECT_TRUE(registry.ListValues(kZelmar).empty());
  EXPECT_FALSE(registry.DeleteValue(kZelmar, "Path"));
  EXPECT_FALSE(registry.DeleteKey(kZelmar));
  EXPECT_FALSE(testsupport::FileExists(dir_.File("data")));

  ::umask(022);
  ASSERT_TRUE(registry.CreateKey(kZelmar));
  EXPECT_EQ(ModeOf(hive), 0600u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(dir_.File("data")), 0700u);
  ASSERT_TRUE(registry.SetString(kZelmar, "Path", "/opt"));
  // The journal files may hold the same data, so they are private too.
  EXPECT_EQ(ModeOf(hive + "-wal"), 0600u);
}

TEST_F(RegistryTest, DefaultHiveFollowsTheEnvironment) {
  EXPECT_EQ(Registry::DefaultHivePath(), Hive());
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::unsetenv("VANTREL_REGISTRY");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(Registry::DefaultHivePath(), "/srv/data/vantrel/registry.db");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(Registry::DefaultHivePath(), "/home/someone/.local/share/vantrel/registry.db");
  ::setenv("HOME", savedHome.c_str(), 1);
  testsupport::IsolateEnvironment(dir_.Path());
}

TEST_F(RegistryTest, UnreadableHiveBehavesAsEmptyAndIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"not a database",
       [](const std::string& path) { testsupport::WriteFile(path, std::string(4096, 'x')); }},
      {"a folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); }},
      {"no read permission",
       [](const std::string& path) {
         testsupport::WriteFile(path, "");
         ::chmod(path.c_str(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "no read permission" && ::geteuid() == 0)
      continue;  // root reads all
    const std::string hive = dir_.File(std::string("hive-") + c.name);
    c.make(hive);
    Registry registry(hive);
    EXPECT_FALSE(registry.KeyExists(kZelmar));
    EXPECT_FALSE(registry.QueryString(kZelmar, "Path", 255));
    EXPECT_TRUE(registry.ListValues(kZelmar).empty());
    EXPECT_FALSE(registry.CreateKey(kZelmar));
    EXPECT_FALSE(registry.SetString(kZelmar, "Path", "x"));
  }
  EXPECT_EQ(testsupport::ReadFile(dir_.File("hive-not a database")), std::string(4096, 'x'));
}

// Both programs write the hive at the same moment; neither may lose a value or fail.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 150;
  {
    Registry setup;
    ASSERT_TRUE(setup.CreateKey(kZelmar));
  }
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      Registry registry;
      bool ok = true;
      for (int i = 0; i < kWrites && ok; ++i) {
        std::string name = "p";
        name.append(std::to_string(child)).append("-").append(std::to_string(i));
        ok = registry.SetDword(kZelmar, name, static_cast<uint32_t>(i)) &&
             registry.QueryDword(kZelmar, name) == static_cast<uint32_t>(i) &&
             registry.CreateKey(std::string(kZelmar) + "\\" + name);
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Registry registry;
  EXPECT_EQ(registry.ListValues(kZelmar).size(), 2u * kWrites);
  EXPECT_EQ(registry.QueryDword(kZelmar, "p1-149"), 149u);
}

}  // namespace
