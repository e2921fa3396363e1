// The hosts entry on temporary files.
#include "popupshield/core/hosts_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace shieldtest {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(HostsFile, HostFieldOfLine) {
  struct Case {
    std::string line, field;
  } cases[] = {
      {"127.0.0.1\tVantrel", "Vantrel"},
      {"  127.0.0.1   vantrel.local  # comment", "vantrel.local"},
      {"# 127.0.0.1 Vantrel", ""},
      {"127.0.0.1", ""},
      {"127.0.0.1 # only a comment", ""},
      {"127.0.0.1#Vantrel", ""},                  // the first field ends at "#"
      {"127.0.0.1 host#tail more", "host#tail"},  // a "#" inside the field is kept
      {"::1 " + std::string(300, 'h'), std::string(255, 'h')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(shield::HostFieldOfLine(c.line), c.field);
  }
}

TEST(HostsFile, ReadHostsLineDropsCarriageReturnsAndSplitsLongLines) {
  const std::string text = "a\r\nbc\n" + std::string(600, 'x') + "\nend";
  shield::HostsLine line = shield::ReadHostsLine(text, 0);
  EXPECT_EQ(line.text, "a");
  line = shield::ReadHostsLine(text, line.next);
  EXPECT_EQ(line.text, "bc");
  line = shield::ReadHostsLine(text, line.next);
  EXPECT_EQ(line.text, std::string(520, 'x'));
  line = shield::ReadHostsLine(text, line.next);
  EXPECT_EQ(line.text, std::string(80, 'x'));
  line = shield::ReadHostsLine(text, line.next);
  EXPECT_EQ(line.text, "end");
  EXPECT_EQ(line.next, text.size());
}

TEST(HostsFile, AddHostsEntryCases) {
  const std::string entry = "127.0.0.1\tVantrel\n";
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // empty: the file stays as it was
    bool found = true;
  } cases[] = {
      {"entry present", "127.0.0.1\tVantrel\n", ""},
      {"other letter case, other address", "10.0.0.1 VANTREL\n", ""},
      {"name inside a longer field", "127.0.0.1 my-vantrel.example # x\n", ""},
      {"commented out", "#127.0.0.1\tVantrel\n", "#127.0.0.1\tVantrel\n" + entry},
      {"empty file", "", entry},
      {"other names only", "127.0.0.1 localhost\r\n", "127.0.0.1 localhost\r\n" + entry},
      // The name after character 520 of a line is read as another line's first field.
      {"name beyond a long line's cut", std::string(519, 'a') + " Vantrel\n",
       std::string(519, 'a') + " Vantrel\n" + entry},
      // The last line keeps its own entry: the new one starts on a line of its own.
      {"last line without line break", "127.0.0.1 localhost", "127.0.0.1 localhost\n" + entry},
      // The file is read as text up to its first NUL byte, so nothing behind one counts.
      {"entry behind a NUL byte", std::string("1.2.3.4 a\n\0", 11) + "1.1.1.1 Vantrel\n",
       std::string("1.2.3.4 a\n\0", 11) + "1.1.1.1 Vantrel\n" + entry, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string path = dir.File("hosts");
    WriteFile(path, c.before);
    EXPECT_EQ(shield::AddHostsEntry(path, "127.0.0.1", "Vantrel"), c.found);
    EXPECT_EQ(ReadFile(path), c.after.empty() ? c.before : c.after);
  }
}

TEST(HostsFile, MissingFileIsCreatedWithTheEntry) {
  testsupport::TempDir dir;
  EXPECT_FALSE(shield::HostsFileHasName(dir.File("hosts"), "Vantrel"));
  EXPECT_TRUE(shield::AddHostsEntry(dir.File("hosts"), "127.0.0.1", "Vantrel"));
  EXPECT_EQ(ReadFile(dir.File("hosts")), "127.0.0.1\tVantrel\n");
}

TEST(HostsFile, UnwritableFileReportsFailure) {
  testsupport::TempDir dir;
  // Root writes through chmod, so the failures are a missing folder and a folder.
  EXPECT_FALSE(shield::AddHostsEntry(dir.File("no/such/hosts"), "127.0.0.1", "Vantrel"));
  std::filesystem::create_directory(dir.File("hosts"));
  EXPECT_FALSE(shield::AddHostsEntry(dir.File("hosts"), "127.0.0.1", "Vantrel"));
}

TEST(HostsFile, PathFromEnvironment) {
  unsetenv("VANTREL_HOSTS_FILE");
  EXPECT_EQ(shield::HostsFilePath(), "/etc/hosts");
  setenv("VANTREL_HOSTS_FILE", "/tmp/other-hosts", 1);
  EXPECT_EQ(shield::HostsFilePath(), "/tmp/other-hosts");
  unsetenv("VANTREL_HOSTS_FILE");
}

}  // namespace
}  // namespace shieldtest
