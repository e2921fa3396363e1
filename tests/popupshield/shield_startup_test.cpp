// The start-up before the hidden window runs: the hosts entry, its failure box and the
// check for the browser extension's script.
#include "popupshield/core/shield_startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/popupshield/support/shield_fixture.h"

namespace shieldtest {
namespace {

class StartupTest : public ::testing::Test, protected ShieldFixture {};

TEST_F(StartupTest, UnwritableHostsFileShowsTheMessageNamingTheFileAndGoesOn) {
  InstallProduct();
  SetValue("Total Count", "3");
  std::ostringstream warnings;
  shield::PrepareShield(shield, dir.File("missing/hosts"), dir.Path(), warnings);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "popupshield");
  EXPECT_EQ(messages.shown[0].text,
            std::string(shield::kHostsFailureDefault) + "\n\n" + dir.File("missing/hosts"));
  EXPECT_EQ(messages.shown[0].icon, shield::MessageIcon::Information);
  EXPECT_EQ(shield.state.totalCountText, "3");
  EXPECT_NE(warnings.str().find("Warning: The Popup file does not exist.\n\nFile name: '"),
            std::string::npos);
}

TEST_F(StartupTest, HostsEntryAddedAndTranslatedFailureText) {
  InstallProduct();
  testsupport::WriteFile(dir.File("VantrelAutoBlock.js"), "//");
  std::ostringstream warnings;
  shield::PrepareShield(shield, dir.File("hosts"), dir.Path(), warnings);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(testsupport::ReadFile(dir.File("hosts")), "127.0.0.1\tVantrel\n");
  EXPECT_EQ(warnings.str(), "");

  WriteLanguage("English", {"17014=Cannot write the hosts file %1"});
  std::filesystem::create_directory(dir.File("hosts-folder"));
  shield::PrepareShield(shield, dir.File("hosts-folder"), dir.Path(), warnings);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Cannot write the hosts file " + dir.File("hosts-folder"));
}

// The shipped text named /etc/hosts in its command whatever file was tried.
TEST_F(StartupTest, ShippedFailureTextNamesTheFileTriedAndItsCommand) {
  InstallProduct();
  std::filesystem::create_directories(dir.File("Language"));
  std::filesystem::copy_file(VANTREL_SOURCE_DIR "/resources/Language/English.ini",
                             dir.File("Language/English.ini"));
  const std::string tried = dir.File("my hosts/it's here");
  std::ostringstream warnings;
  shield::PrepareShield(shield, tried, dir.Path(), warnings);
  ASSERT_EQ(messages.shown.size(), 1u);
  const std::string& text = messages.shown[0].text;
  EXPECT_NE(text.find("the hosts file " + tried + ","), std::string::npos) << text;
  EXPECT_NE(text.find("| sudo tee -a '" + dir.File("my hosts/it'\\''s here") + "'"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("/etc/hosts"), std::string::npos) << text;
}

TEST(HostsFailureText, PlaceholdersAreFilledInOnePass) {
  EXPECT_EQ(shield::HostsFailureText("file %1: tee -a %2", "/etc/hosts"),
            "file /etc/hosts: tee -a /etc/hosts");
  EXPECT_EQ(shield::HostsFailureText("%1 %2", "/tmp/%1 x"), "/tmp/%1 x '/tmp/%1 x'");
  EXPECT_EQ(shield::HostsFailureText("no place for it", "/h"), "no place for it\n\n/h");
}

// The extension installs to share/vantrel/browser beside bin/; a program started from
// bin/ finds it there, and from anywhere else it is reported missing by that path.
TEST(AutoBlockScript, FoundBesideTheProgramOrWhereTheExtensionIsInstalled) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.File("bin"));
  EXPECT_EQ(shield::AutoBlockScriptWarning(dir.File("bin")),
            "Warning: The Popup file does not exist.\n\nFile name: '" +
                dir.File("share/vantrel/browser/VantrelAutoBlock.js") + "'");
  std::filesystem::create_directories(dir.File("share/vantrel/browser"));
  testsupport::WriteFile(dir.File("share/vantrel/browser/VantrelAutoBlock.js"), "//");
  EXPECT_EQ(shield::AutoBlockScriptWarning(dir.File("bin")), "");

  testsupport::TempDir beside;
  testsupport::WriteFile(beside.File("VantrelAutoBlock.js"), "//");
  EXPECT_EQ(shield::AutoBlockScriptWarning(beside.Path()), "");
}

}  // namespace
}  // namespace shieldtest
