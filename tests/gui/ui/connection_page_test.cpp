// The connection settings page: the two limit warnings, "Store Defaults", "Save
// Settings" and the connection security choice.
#include "mailfilter/ui/connection_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/settings_tree.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

class ConnectionPageTest : public UiTest {
 protected:
  void SetUp() override { OpenPage(); }
  void OpenPage() {
    window = std::make_unique<ui::ConfigWindow>(app, check);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ShowNode(ui::ConfigWindow::kConnectionPage);
    page = window->Connection();
  }
  static void Retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  // Leaves the field by Tab and lets the queued limit check run.
  static void Leave(QLineEdit* field) {
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::qWait(20);
  }

  std::unique_ptr<ui::ConfigWindow> window;
  ui::ConnectionPage* page = nullptr;
};

TEST_F(ConnectionPageTest, LimitWarningsKeepTheFocusAndTheValue) {
  struct Case {
    QLineEdit* (ui::ConnectionPage::*field)() const;
    const char* typed;
    std::string message;
  } cases[] = {
      {&ui::ConnectionPage::IntervalField, "2", "Minimum value for check interval is 5 minutes"},
      {&ui::ConnectionPage::TimeoutField, "4", "Maximum value for server timeout is 3 minutes"},
  };
  for (const Case& c : cases) {
    OpenPage();  // a fresh page: the other field's bad value would warn again when left
    QLineEdit* field = (page->*c.field)();
    ModalRecorder boxes;
    Retype(field, c.typed);
    Leave(field);
    ASSERT_EQ(boxes.Seen().size(), 1u) << c.message;
    EXPECT_EQ(boxes.Seen()[0].text, c.message);
    EXPECT_EQ(boxes.Seen()[0].title, "Tolvane");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), c.typed);
    EXPECT_EQ(field->selectedText(), c.typed);
  }
  // The warnings change no value of the working copy.
  EXPECT_EQ(app.Settings().checkIntervalMinutes, 5);
  EXPECT_EQ(app.Settings().timeoutMinutes, 3);
}

// A click on the settings tree or on Close hides the page: the warning must come first.
TEST_F(ConnectionPageTest, LimitWarningsComeWhenTheFieldIsLeftForTheTreeOrClose) {
  struct Case {
    const char* what;
    QLineEdit* (ui::ConnectionPage::*field)() const;
    const char* typed;
    std::string message;
  } cases[] = {
      {"tree", &ui::ConnectionPage::IntervalField, "2",
       "Minimum value for check interval is 5 minutes"},
      {"Close", &ui::ConnectionPage::TimeoutField, "4",
       "Maximum value for server timeout is 3 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenPage();
    QLineEdit* field = (page->*c.field)();
    ModalRecorder boxes;
    Retype(field, c.typed);
    if (std::string(c.what) == "tree") {
      ui::SettingsTree* tree = window->Tree();
      tree->expandAll();
      QTreeWidgetItem* other = tree->Node(0);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(other).center());
    } else {
      QTest::mouseClick(window->CloseButton(), Qt::LeftButton);
    }
    QTest::qWait(20);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, c.message);
    EXPECT_EQ(field->text(), c.typed);
    SaveScreenshot(*window, std::string("connection_page_left_for_") + c.what);
  }
}

TEST_F(ConnectionPageTest, ValuesWithinTheLimitsLeaveQuietly) {
  ModalRecorder boxes;
  Retype(page->IntervalField(), "5");
  Leave(page->IntervalField());
  Retype(page->TimeoutField(), "3");
  Leave(page->TimeoutField());
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ConnectionPageTest, StoreDefaultsThenSaveAndCloseWritesTheDefaults) {
  {
    std::lock_guard lock(app.settingsMutex);
    app.workingSettings.pop3Port = 1110;
    app.workingSettings.imapPort = 1143;
    app.workingSettings.timeoutMinutes = 1;
    app.workingSettings.checkIntervalMinutes = 30;
    app.workingSettings.connectionSecurity = store::kTls;
  }
  window->ShowNode(0);
  window->ShowNode(ui::ConfigWindow::kConnectionPage);  // shows the working copy
  EXPECT_EQ(page->Pop3PortField()->text(), "1110");

  QTest::mouseClick(page->StoreDefaultsButton(), Qt::LeftButton);
  EXPECT_EQ(page->Pop3PortField()->text(), "110");
  EXPECT_EQ(page->IntervalField()->text(), "5");
  EXPECT_EQ(page->SecurityChoice()->currentIndex(), store::kPlain);
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  QTest::mouseClick(window->CloseButton(), Qt::LeftButton);

  const std::string file = SettingsFile();
  for (const char* line : {"10001=110", "10002=143", "10003=3", "10004=5"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  }
  EXPECT_EQ(app.Settings().connectionSecurity, store::kPlain);
}

TEST_F(ConnectionPageTest, EditsReachTheWorkingCopyOnlyBySaveSettings) {
  Retype(page->Pop3PortField(), "2110");
  EXPECT_EQ(app.Settings().pop3Port, 110);
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.Settings().pop3Port, 2110);
}

TEST_F(ConnectionPageTest, ChoosingTlsProposesItsPortsAndLeavingItTheDefaultOnes) {
  QComboBox* choice = page->SecurityChoice();
  choice->setFocus();
  QTest::keyClick(choice, Qt::Key_End);  // TLS, as the user picks it
  EXPECT_EQ(choice->currentIndex(), store::kTls);
  EXPECT_EQ(page->Pop3PortField()->text(), "995");
  EXPECT_EQ(page->ImapPortField()->text(), "993");
  QTest::mouseClick(page->SaveSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(app.Settings().connectionSecurity, store::kTls);
  EXPECT_EQ(app.Settings().pop3Port, 995);

  QTest::keyClick(choice, Qt::Key_Home);  // None
  EXPECT_EQ(page->Pop3PortField()->text(), "110");
  EXPECT_EQ(page->ImapPortField()->text(), "143");
}

// A port the user typed is theirs: switching the security mode changes only a port that
// holds the other mode's default, field by field.
TEST_F(ConnectionPageTest, SwitchingTheModeKeepsThePortsTheUserChose) {
  struct Case {
    const char* pop3;
    const char* imap;
    int mode;
    const char* pop3After;
    const char* imapAfter;
  };
  const Case cases[] = {
      {"1110", "1143", store::kTls, "1110", "1143"},  // own ports stay under TLS
      {"110", "1143", store::kTls, "995", "1143"},    // only the default one moves
      {"995", "2993", store::kPlain, "110", "2993"},
      {"995", "993", store::kStartTls, "110", "143"},  // STARTTLS runs on the plain ports
      {"110", "143", store::kStartTls, "110", "143"},
      {"2995", "2993", store::kPlain, "2995", "2993"},
  };
  QComboBox* choice = page->SecurityChoice();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pop3) + "/" + c.imap + " -> mode " + std::to_string(c.mode));
    Retype(page->Pop3PortField(), c.pop3);
    Retype(page->ImapPortField(), c.imap);
    choice->setCurrentIndex(c.mode == store::kTls ? store::kPlain : store::kTls);
    emit choice->activated(c.mode);
    EXPECT_EQ(page->Pop3PortField()->text().toStdString(), c.pop3After);
    EXPECT_EQ(page->ImapPortField()->text().toStdString(), c.imapAfter);
  }
  // The user's own ports through TLS and back: what was there before.
  Retype(page->Pop3PortField(), "1110");
  Retype(page->ImapPortField(), "1143");
  emit choice->activated(store::kTls);
  emit choice->activated(store::kPlain);
  EXPECT_EQ(page->Pop3PortField()->text(), "1110");
  EXPECT_EQ(page->ImapPortField()->text(), "1143");
}

TEST_F(ConnectionPageTest, FieldsTakeDigitsOnly) {
  Retype(page->TimeoutField(), "-2x");
  EXPECT_EQ(page->TimeoutField()->text(), "2");
}

}  // namespace
}  // namespace uitest
