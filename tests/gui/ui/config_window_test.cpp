// The configuration window driven as a user would: tree clicks, double clicks, "Close",
// Esc, and the check timer.
#include "mailfilter/ui/config_window.h"

#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/help_page.h"
#include "mailfilter/ui/help_texts.h"
#include "mailfilter/ui/settings_tree.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

enum Node {
  kMailSetup = 0,
  kConnection = 4,
  kFilterProperties = 5,
  kLevels = 6,
  kVeryHigh = 7,
  kNormal = 9,
  kLow = 10,
  kSenders = 13,
  kJunkList = 15,
  kOptions = 16
};

class ConfigWindowTest : public UiTest {
 protected:
  std::unique_ptr<ui::ConfigWindow> Open(int level = 2) {
    app.workingSettings.securityLevel = level;
    auto window = std::make_unique<ui::ConfigWindow>(app, check);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->Tree()->expandAll();
    return window;
  }
  static QPoint Centre(ui::ConfigWindow& window, int node) {
    ui::SettingsTree* tree = window.Tree();
    return tree->visualItemRect(tree->Node(node)).center();
  }
  static void Click(ui::ConfigWindow& window, int node) {
    QTest::mouseClick(window.Tree()->viewport(), Qt::LeftButton, {}, Centre(window, node));
  }
  // As a real mouse delivers it: a click, then the second press as a double click.
  static void DoubleClick(ui::ConfigWindow& window, int node) {
    Click(window, node);
    QTest::mouseDClick(window.Tree()->viewport(), Qt::LeftButton, {}, Centre(window, node));
  }
  static bool Bold(ui::ConfigWindow& window, int node) {
    return window.Tree()->Node(node)->font(0).bold();
  }
};

TEST_F(ConfigWindowTest, DoubleClickOnALevelNodeSetsTheLevelAndMovesTheBoldMark) {
  auto window = Open(2);
  EXPECT_TRUE(Bold(*window, kNormal));

  DoubleClick(*window, kLow);
  EXPECT_EQ(app.Settings().securityLevel, 1);
  EXPECT_TRUE(Bold(*window, kLow));
  EXPECT_FALSE(Bold(*window, kNormal));

  // Nodes that are no level change nothing.
  DoubleClick(*window, kLevels);
  DoubleClick(*window, kOptions);
  EXPECT_EQ(app.Settings().securityLevel, 1);
  EXPECT_TRUE(Bold(*window, kLow));
}

TEST_F(ConfigWindowTest, ALevelOutsideTheFiveDrawsNoNodeBold) {
  auto window = Open(7);
  for (int node = 0; node < ui::SettingsTree::kNodeCount; ++node) {
    EXPECT_FALSE(Bold(*window, node)) << node;
  }
}

TEST_F(ConfigWindowTest, NodesShowTheirPagesOrHelpTexts) {
  auto window = Open();
  Click(*window, kConnection);
  EXPECT_EQ(window->CurrentPage(), ui::ConfigWindow::kConnectionPage);
  EXPECT_TRUE(window->Page(ui::ConfigWindow::kConnectionPage)->isVisible());

  Click(*window, kVeryHigh);
  EXPECT_EQ(window->CurrentPage(), ui::ConfigWindow::kHelpPage);
  EXPECT_FALSE(window->Page(ui::ConfigWindow::kConnectionPage)->isVisible());
  EXPECT_EQ(window->Help()->Text(), ui::EnglishHelpText(16004));

  // An empty spot re-shows the current page, and HelpPage stands for code 0 there.
  QPoint below = window->Tree()->viewport()->rect().bottomLeft() + QPoint(5, -5);
  QTest::mouseClick(window->Tree()->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(window->Help()->Text(), ui::EnglishHelpText(16001));
}

TEST_F(ConfigWindowTest, HelpTextOfALevelIsBuiltLineByLine) {
  const std::string expected =
      "Very Low:\r\n(1) Users in the friend list.\r\n(1.1) Spam words: \r\n"
      "A threshold of 100% is used. Mails with spam words that exceeds 100% of the total mail "
      "body will be deleted.\r\n(1.2) Mail Size: \r\nNo Check.\r\n(1.3) Attachments: \r\n"
      "Any mail that contains one or more attachment of type (scr) or (exe) only will be "
      "deleted.\r\n(1.4) Number of repeated mails: \r\n"
      "Max number of mail from the same user with the same subject is 2.\r\n"
      "(2) Users in the blocked list.\r\nNot allowed at all.\r\n(3) Others.\r\n"
      "(3.1) Spam words: \r\nA threshold of 90% is used. Mails with spam words that exceeds 90% "
      "of the total mail body will be deleted.\r\n(3.2) Mail Size: \r\nNo Check.\r\n"
      "(3.3) Attachments: \r\nAny mail that contains one or more attachment of type (scr) or "
      "(exe) only will be deleted.\r\n(3.4) Number of repeated mails: \r\n"
      "Max number of mail from the same user with the same subject is 2.\r\n";
  EXPECT_EQ(ui::EnglishHelpText(16008), expected);
}

TEST_F(ConfigWindowTest, ShippedEnglishTextsMatchTheBuiltInHelpTexts) {
  UseEnglish();
  for (int id = 16001; id <= 16009; ++id) {
    EXPECT_EQ(ui::HelpText(app.texts, id), ui::EnglishHelpText(id)) << id;
  }
}

TEST_F(ConfigWindowTest, NodeLabelsComeFromTheLanguageFileOnly) {
  UseLanguage("Partial", "15001=Mail Setup\r\n15017=Options\r\n9001=Done\r\n");
  auto window = Open();
  EXPECT_EQ(window->Tree()->Node(kMailSetup)->text(0), "Mail Setup");
  EXPECT_EQ(window->Tree()->Node(kOptions)->text(0), "Options");
  EXPECT_EQ(window->Tree()->Node(kJunkList)->text(0), "");
  EXPECT_EQ(window->CloseButton()->text(), "Done");
  EXPECT_EQ(window->windowTitle(), "Tolvane");
}

TEST_F(ConfigWindowTest, CloseCollapsesHidesAndWritesTheSettings) {
  auto window = Open(2);
  DoubleClick(*window, kLow);
  QTest::mouseClick(window->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  for (int node : {kMailSetup, kFilterProperties, kLevels, kSenders}) {
    EXPECT_FALSE(window->Tree()->Node(node)->isExpanded()) << node;
  }
  EXPECT_NE(SettingsFile().find("10008=1"), std::string::npos) << SettingsFile();

  // Shown again: "Mail Setup" selected, its help text on display.
  window->show();
  EXPECT_EQ(window->Tree()->currentItem(), window->Tree()->Node(kMailSetup));
  EXPECT_EQ(window->CurrentPage(), ui::ConfigWindow::kHelpPage);
}

TEST_F(ConfigWindowTest, EscapeLeavesTheWindowOpenAndWritesNothing) {
  testsupport::WriteFile(app.settingsPath, "");
  auto window = Open(2);
  DoubleClick(*window, kLow);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(SettingsFile(), "");
}

// The title bar's close box does what "Close" does: the window hides (it is not
// destroyed) and the settings are written.
TEST_F(ConfigWindowTest, TheCloseBoxDoesWhatCloseDoes) {
  testsupport::WriteFile(app.settingsPath, "");
  auto window = Open(2);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  DoubleClick(*window, kLow);
  EXPECT_FALSE(window->close()) << "the window lives on";
  EXPECT_FALSE(window->isVisible());
  EXPECT_NE(SettingsFile().find("10008=1"), std::string::npos) << SettingsFile();
}

TEST_F(ConfigWindowTest, CheckTimerIsArmedWithTheIntervalAndTicksReachTheCycle) {
  app.workingSettings.checkIntervalMinutes = 7;
  ui::ConfigWindow window(app, check);
  EXPECT_TRUE(window.Timers().IsArmed(engine::kCheckTimerId));
  EXPECT_EQ(window.Timers().IntervalMs(engine::kCheckTimerId), 7 * 60000);
  window.Timers().Tick(engine::kCheckTimerId);
  window.Timers().Tick(engine::kRetryTimerId);
  EXPECT_EQ(check.ticks, (std::vector<int>{engine::kCheckTimerId, engine::kRetryTimerId}));
}

}  // namespace
}  // namespace uitest
