// The window from the keyboard: Enter presses the shown page's default button, Enter and
// Space on a level node choose the level, and a row chosen with the arrow keys enables
// the change and delete buttons as a click does.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/add_sender_dialog.h"
#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/change_account_page.h"
#include "mailfilter/ui/delete_account_page.h"
#include "mailfilter/ui/settings_tree.h"
#include "tests/gui/ui/pages_fixture.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;

class KeyboardTest : public PagesTest {};

TEST_F(KeyboardTest, EnterOnTheAccountPageAddsTheAccount) {
  OpenWindow();
  ShowPage(Window::kAccountPage);
  auto& page = PageAt<ui::AccountPage>(Window::kAccountPage);
  page.ServerField()->setText("pop.example.com");
  page.NameField()->setText("Demo");
  page.UserField()->setText("joe");
  page.PasswordField()->setText("pw");
  page.PasswordField()->setFocus();
  QTest::keyClick(page.PasswordField(), Qt::Key_Return);
  EXPECT_NE(DataFile("JOVList.jov").find("|Demo|pop.example.com|joe|pw"), std::string::npos)
      << DataFile("JOVList.jov");
  EXPECT_TRUE(window_->isVisible()) << "Enter is the page's, not the window's Close";
  // With the button disabled (nothing typed), Enter does nothing at all.
  page.ServerField()->setFocus();
  QTest::keyClick(page.ServerField(), Qt::Key_Enter);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(KeyboardTest, EnterOnTheListPagesOpensTheirAddDialogs) {
  struct Case {
    int page;
    const char* dialogClass;
  };
  const Case cases[] = {{Window::kFriendsPage, "ui::AddSenderDialog"},
                        {Window::kBlockedPage, "ui::AddSenderDialog"},
                        {Window::kSpamWordsPage, "ui::AddSpamWordDialog"}};
  OpenWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogClass);
    ModalRecorder dialogs;
    ShowPage(c.page);
    window_->Page(c.page)->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_Return);
    ASSERT_EQ(dialogs.Seen().size(), 1u);
    EXPECT_EQ(dialogs.Seen()[0].className, c.dialogClass);
    EXPECT_TRUE(window_->isVisible());
  }
}

TEST_F(KeyboardTest, EnterAndSpaceOnALevelNodeChooseTheLevel) {
  app.workingSettings.securityLevel = 2;
  OpenWindow();
  ui::SettingsTree* tree = window_->Tree();
  tree->expandAll();
  tree->setFocus();
  struct Case {
    int node;
    Qt::Key key;
    int level;
  };
  for (const Case& c :
       {Case{10, Qt::Key_Return, 1}, Case{7, Qt::Key_Space, 4}, Case{11, Qt::Key_Enter, 0}}) {
    tree->setCurrentItem(tree->Node(c.node));
    QTest::keyClick(tree, c.key);
    EXPECT_EQ(app.Settings().securityLevel, c.level) << c.node;
    EXPECT_TRUE(tree->Node(c.node)->font(0).bold()) << c.node;
    EXPECT_TRUE(window_->isVisible());
  }
  // On a topic node Enter chooses nothing.
  tree->setCurrentItem(tree->Node(0));
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(app.Settings().securityLevel, 0);
}

TEST_F(KeyboardTest, ArrowKeysChooseARowAndEnableChangeAndDelete) {
  WriteDataFile("JOVList.jov", "P|One|a.example|u|*\r\nI|Two|b.example|v|*\r\n");
  OpenWindow();
  for (int index : {int(Window::kChangeAccountPage), int(Window::kDeleteAccountPage)}) {
    SCOPED_TRACE(index);
    ShowPage(index);
    auto* list = window_->Page(index)->findChild<QTableWidget*>();
    ASSERT_NE(list, nullptr);
    QPushButton* action = static_cast<ui::ConfigPage*>(window_->Page(index))->DefaultButton();
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(action->isEnabled());
  }
  // Enter on the delete page then deletes the chosen account.
  auto* list = window_->Page(Window::kDeleteAccountPage)->findChild<QTableWidget*>();
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(DataFile("JOVList.jov"), "P|One|a.example|u|*\r\n-->wo|b.example|<--\r\n");
}

}  // namespace
}  // namespace uitest
