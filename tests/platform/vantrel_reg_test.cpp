// The vantrel-reg tool as a shell user runs it: the built binary, its output and exit
// codes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class VantrelRegTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::IsolateEnvironment(dir_.Path()); }

  Outcome Run(const std::vector<std::string>& args) {
    std::string command = ShellQuoted(std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-reg");
    for (const std::string& arg : args) command.append(" ").append(ShellQuoted(arg));
    command.append(" >").append(ShellQuoted(dir_.File("out")));
    command.append(" 2>").append(ShellQuoted(dir_.File("err")));
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadFile(dir_.File("out")),
            testsupport::ReadFile(dir_.File("err"))};
  }

  // Asserts a failure told in one line on stderr.
  void ExpectFailure(const std::vector<std::string>& args, int code, const std::string& words) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, code) << args[0];
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(words), std::string::npos) << outcome.err;
  }

  testsupport::TempDir dir_;
};

constexpr const char* kZelmar = "HKLM\\Software\\Vantrel\\Orvik\\Zelmar";

TEST_F(VantrelRegTest, SetGetListAndDeleteRoundTrip) {
  EXPECT_EQ(Run({"set", kZelmar, "Path", "/opt/vantrel dir"}).code, 0);
  EXPECT_EQ(Run({"set", "--dword", kZelmar, "Total Count", "0x10"}).code, 0);
  EXPECT_EQ(Run({"set", kZelmar, "Language", ""}).code, 0);

  Outcome got = Run({"get", "hklm\\software\\vantrel\\orvik\\zelmar", "path"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, "/opt/vantrel dir\n");
  EXPECT_EQ(Run({"get", kZelmar, "Total Count"}).out, "16\n");

  Outcome listed = Run({"list", kZelmar});
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out,
            "Language\tREG_SZ\t\nPath\tREG_SZ\t/opt/vantrel dir\nTotal Count\tREG_DWORD\t16\n");

  // What the tool wrote is what the programs read.
  platform::Registry registry;
  EXPECT_EQ(registry.QueryString(platform::kProductKey, "Path", 255), "/opt/vantrel dir");
  EXPECT_EQ(registry.QueryDword(platform::kProductKey, "Total Count"), 16u);

  EXPECT_EQ(Run({"delete", kZelmar, "PATH"}).code, 0);
  ExpectFailure({"get", kZelmar, "Path"}, 1, "no value \"Path\"");
  EXPECT_EQ(Run({"delete", "HKLM\\Software\\Vantrel"}).code, 0);
  ExpectFailure({"list", kZelmar}, 1, "no key");
}

TEST_F(VantrelRegTest, EveryErrorIsOneLineAndANonZeroExit) {
  ExpectFailure({"get", kZelmar, "Path"}, 1, "no value");
  ExpectFailure({"delete", kZelmar}, 1, "no key");
  ASSERT_EQ(Run({"set", kZelmar, "Path", "x"}).code, 0);
  ExpectFailure({"delete", kZelmar, "Nothing"}, 1, "no value \"Nothing\"");
  ExpectFailure({"get", kZelmar}, 2, "get needs KEY and VALUE");
  ExpectFailure({"set", kZelmar, "Path"}, 2, "set needs");
  ExpectFailure({"set", "--dword", kZelmar, "N", "-1"}, 2, "no 32-bit number");
  ExpectFailure({"set", "--dword", kZelmar, "N", "4294967296"}, 2, "no 32-bit number");
  ExpectFailure({"set", "--dword", kZelmar, "N", "12abc"}, 2, "no 32-bit number");
  ExpectFailure({"frobnicate"}, 2, "unknown command");
  ExpectFailure({"list"}, 2, "list needs KEY");

  Outcome none = Run({});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("--help"), std::string::npos);

  ::setenv("VANTREL_REGISTRY", dir_.File("no-such-folder/../out/registry.db").c_str(), 1);
  ExpectFailure({"set", kZelmar, "Path", "x"}, 1, "cannot write the registry hive");
  testsupport::IsolateEnvironment(dir_.Path());
}

TEST_F(VantrelRegTest, HelpGoesToStandardOutput) {
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: vantrel-reg get KEY VALUE"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Run({"set", "--dword", kZelmar, "Max", "4294967295"}).code, 0);
  EXPECT_EQ(Run({"get", kZelmar, "max"}).out, "4294967295\n");
}

// Another program holding the hive exclusively (a writer in rollback-journal mode) makes
// each command say so, not that the key is missing or the hive cannot be written.
TEST_F(VantrelRegTest, HiveLockedByAnotherProgramIsReportedAsBusy) {
  ASSERT_EQ(Run({"set", "HKLM\\Software\\Vantrel", "Path", "/opt"}).code, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(platform::Registry::DefaultHivePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ExpectFailure({"get", "HKLM\\Software\\Vantrel", "Path"}, 1, "locked by another program");
  ExpectFailure({"set", "HKLM\\Software\\Vantrel", "Path", "/srv"}, 1, "locked by another program");
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Run({"get", "HKLM\\Software\\Vantrel", "Path"}).out, "/opt\n");
}

}  // namespace
