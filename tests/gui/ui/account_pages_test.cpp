// The three account pages driven as a user would: typing, focus changes, the add button,
// "Change" and "Delete Account", checked against the account file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/change_account_page.h"
#include "mailfilter/ui/delete_account_page.h"
#include "mailfilter/ui/filter_options_page.h"
#include "tests/gui/ui/pages_fixture.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;
constexpr const char* kAccounts = "JOVList.jov";

class AccountPagesTest : public PagesTest {
 protected:
  ui::AccountPage& Accounts() { return PageAt<ui::AccountPage>(Window::kAccountPage); }
  ui::ChangeAccountPage& Changes() {
    return PageAt<ui::ChangeAccountPage>(Window::kChangeAccountPage);
  }
  ui::DeleteAccountPage& Deletes() {
    return PageAt<ui::DeleteAccountPage>(Window::kDeleteAccountPage);
  }

  // Types into the add page's fields (each setText fires the enabling rule).
  void Fill(const std::string& server, const std::string& name, const std::string& user,
            const std::string& password) {
    ui::AccountPage& page = Accounts();
    page.ServerField()->setText(QString::fromStdString(server));
    page.NameField()->setText(QString::fromStdString(name));
    page.UserField()->setText(QString::fromStdString(user));
    page.PasswordField()->setText(QString::fromStdString(password));
  }
  void Add() { QTest::mouseClick(Accounts().AddButton(), Qt::LeftButton); }
  // "Change" on the row of the account list.
  void Change(int row) {
    ShowPage(Window::kChangeAccountPage);
    ClickRow(*Changes().AccountList(), row);
    QTest::mouseClick(Changes().ChangeButton(), Qt::LeftButton);
  }
};

struct EnablingCase {
  const char *server, *user, *password;
  bool remember, addEnabled, testEnabled;
};

TEST_F(AccountPagesTest, EnablingRuleOfTheAddAndTestButtons) {
  OpenWindow();
  ui::AccountPage& page = Accounts();
  const EnablingCase cases[] = {
      {"", "joe", "pw", true, false, false},
      {"mail.example.com", "", "pw", true, false, false},
      {"mail.example.com", "joe", "pw", true, true, true},
      {"mail.example.com", "joe", "pw", false, true, true},
      {"mail.example.com", "joe", "", true, false, false},
      {"mail.example.com", "joe", "", false, true, false},
  };
  for (const EnablingCase& c : cases) {
    page.RememberBox()->setChecked(c.remember);
    Fill("", "", "", "");
    Fill(c.server, "", c.user, c.password);
    EXPECT_EQ(page.AddButton()->isEnabled(), c.addEnabled) << c.server << "/" << c.user;
    EXPECT_EQ(page.TestButton()->isEnabled(), c.testEnabled) << c.server << "/" << c.user;
  }

  // The remember box counts when it is clicked; then typing a password enables both.
  page.RememberBox()->setChecked(true);
  Fill("mail.example.com", "", "joe", "");
  QTest::mouseClick(page.RememberBox(), Qt::LeftButton);
  EXPECT_TRUE(page.AddButton()->isEnabled());
  EXPECT_FALSE(page.TestButton()->isEnabled());
  QTest::keyClicks(page.PasswordField(), "x");
  EXPECT_TRUE(page.AddButton()->isEnabled());
  EXPECT_TRUE(page.TestButton()->isEnabled());
}

TEST_F(AccountPagesTest, AddWritesTheRecordEmptiesTheFieldsAndKeepsKindAndRememberBox) {
  OpenWindow();
  ui::AccountPage& page = Accounts();
  page.KindBox()->setCurrentIndex(ui::AccountPage::kPop3Index);
  page.RememberBox()->setChecked(false);
  Fill("pop.example.com", "Home", "joe", "secret");
  Add();
  EXPECT_EQ(DataFile(kAccounts), "P|Home|pop.example.com|joe|*\r\n");
  for (QLineEdit* field :
       {page.ServerField(), page.NameField(), page.UserField(), page.PasswordField()}) {
    EXPECT_TRUE(field->text().isEmpty());
  }
  EXPECT_FALSE(page.AddButton()->isEnabled());
  EXPECT_FALSE(page.TestButton()->isEnabled());
  EXPECT_EQ(page.KindBox()->currentText(), "POP3");
  EXPECT_FALSE(page.RememberBox()->isChecked());

  // An unnamed IMAP account is listed under its server.
  page.KindBox()->setCurrentIndex(ui::AccountPage::kImapIndex);
  page.RememberBox()->setChecked(true);
  Fill("imap.example.com", "", "ann", "pw");
  Add();
  EXPECT_EQ(DataFile(kAccounts), "P|Home|pop.example.com|joe|*\r\nI||imap.example.com|ann|pw\r\n");
  ShowPage(Window::kDeleteAccountPage);
  EXPECT_EQ(ColumnTexts(*Deletes().AccountList()),
            (std::vector<std::string>{"Home", "imap.example.com"}));
  EXPECT_EQ(ColumnTexts(*Deletes().AccountList(), 1), (std::vector<std::string>{"POP3", "IMAP"}));
}

TEST_F(AccountPagesTest, DuplicateNamesAreThoseInTheFileAtStart) {
  WriteDataFile(kAccounts, "P|Home|pop.example.com|joe|pw\r\nP|Old|old.example.com|joe|pw\r\n");
  OpenWindow();
  ModalRecorder boxes;
  ui::AccountPage& page = Accounts();

  Fill("pop2.example.com", "Home", "joe", "pw");
  Add();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Home already exists, please change this name.");
  EXPECT_EQ(boxes.Seen()[0].title, "Tolvane");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(page.NameField()->selectedText(), "Home");
  EXPECT_TRUE(page.NameField()->hasFocus());
  EXPECT_EQ(page.ServerField()->text(), "pop2.example.com");  // nothing else changes
  const std::string atStart = DataFile(kAccounts);

  // A name first added in this run is not in the list, so it can be added again.
  Fill("a.example.com", "Work", "joe", "pw");
  Add();
  Fill("b.example.com", "Work", "joe", "pw");
  Add();
  EXPECT_EQ(DataFile(kAccounts),
            atStart + "I|Work|a.example.com|joe|pw\r\n" + "I|Work|b.example.com|joe|pw\r\n");

  // A name deleted in this run is still refused; an empty name never is.
  ShowPage(Window::kDeleteAccountPage);
  ClickRow(*Deletes().AccountList(), 1);
  QTest::mouseClick(Deletes().DeleteButton(), Qt::LeftButton);
  ShowPage(Window::kAccountPage);
  Fill("c.example.com", "Old", "joe", "pw");
  Add();
  EXPECT_EQ(boxes.Seen().size(), 2u);
  Fill("d.example.com", "", "joe", "pw");
  Add();
  Fill("e.example.com", "", "joe", "pw");
  Add();
  EXPECT_EQ(boxes.Seen().size(), 2u);
}

TEST_F(AccountPagesTest, ChangeReadsTheRecordBackAndMovesItToTheEnd) {
  WriteDataFile(kAccounts,
                "P|Home|pop.example.com|joe|pw\r\nI|Work|imap.example.com|ann|s3\r\n"
                "P||third.example.com|bob|pw\r\n");
  OpenWindow();
  ui::AccountPage& page = Accounts();
  Change(1);
  EXPECT_EQ(window_->CurrentPage(), Window::kAccountPage);
  EXPECT_TRUE(page.isVisible());
  EXPECT_EQ(page.EditOffset(), 31);
  EXPECT_EQ(page.AddButton()->text(), "Change Account");
  EXPECT_FALSE(Changes().ChangeButton()->isEnabled());
  EXPECT_EQ(page.KindBox()->currentText(), "IMAP");
  EXPECT_EQ(page.NameField()->text(), "Work");
  EXPECT_EQ(page.ServerField()->text(), "imap.example.com");
  EXPECT_EQ(page.UserField()->text(), "ann");
  EXPECT_EQ(page.PasswordField()->text(), "s3");
  EXPECT_TRUE(page.RememberBox()->isChecked());
  EXPECT_TRUE(page.AddButton()->isEnabled());
  EXPECT_TRUE(page.TestButton()->isEnabled());

  // In edit mode the name is no duplicate of itself.
  page.ServerField()->setText("mail.example.com");
  ModalRecorder boxes;
  Add();
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(DataFile(kAccounts),
            "P|Home|pop.example.com|joe|pw\r\n-->ork|imap.example.com|ann<--\r\n"
            "P||third.example.com|bob|pw\r\nI|Work|mail.example.com|ann|s3\r\n");
  EXPECT_EQ(page.EditOffset(), -1);
  EXPECT_EQ(page.AddButton()->text(), "Add Account");
  ShowPage(Window::kChangeAccountPage);
  EXPECT_EQ(ColumnTexts(*Changes().AccountList()),
            (std::vector<std::string>{"Home", "third.example.com", "Work"}));
  ShowPage(Window::kDeleteAccountPage);
  EXPECT_EQ(ColumnTexts(*Deletes().AccountList()),
            (std::vector<std::string>{"Home", "third.example.com", "Work"}));
}

struct StoredPassword {
  const char* field;
  bool remembered;
  const char* shown;
};

// "*" alone marks a password not stored; a password that merely begins with "*" is a
// password and survives a change.
TEST_F(AccountPagesTest, StoredPasswordsLoadAsRememberedOrNot) {
  const StoredPassword cases[] = {{"*", false, ""}, {"*abc", true, "*abc"}, {"pw", true, "pw"}};
  std::string file;
  for (const StoredPassword& c : cases)
    file += std::string("P|n|s.example.com|u|") + c.field + "\r\n";
  WriteDataFile(kAccounts, file);
  OpenWindow();
  ui::AccountPage& page = Accounts();
  for (int row = 0; row < 3; ++row) {
    page.RememberBox()->setChecked(!cases[row].remembered);
    Change(row);
    EXPECT_EQ(page.RememberBox()->isChecked(), cases[row].remembered) << cases[row].field;
    EXPECT_EQ(page.PasswordField()->text(), cases[row].shown) << cases[row].field;
    EXPECT_EQ(page.TestButton()->isEnabled(), cases[row].remembered) << cases[row].field;
    EXPECT_TRUE(page.AddButton()->isEnabled()) << cases[row].field;
  }
  Change(1);
  Add();
  EXPECT_EQ(DataFile(kAccounts).substr(file.size()), "P|n|s.example.com|u|*abc\r\n");
}

TEST_F(AccountPagesTest, DeleteMarksEverySelectedRecordWithoutAQuestion) {
  const std::string file =
      "P|A|a.example.com|u|pw\r\nP|B|b.example.com|u|pw\r\nI|C|c.example.com|u|pw\r\n"
      "P|D|d.example.com|u|pw\r\n";
  WriteDataFile(kAccounts, file);
  OpenWindow();
  ShowPage(Window::kDeleteAccountPage);
  QTableWidget& list = *Deletes().AccountList();
  EXPECT_FALSE(Deletes().DeleteButton()->isEnabled());
  ClickRow(list, 0);
  ClickRow(list, 1, Qt::ControlModifier);
  ClickRow(list, 3, Qt::ControlModifier);
  EXPECT_TRUE(Deletes().DeleteButton()->isEnabled());
  ModalRecorder boxes;
  QTest::mouseClick(Deletes().DeleteButton(), Qt::LeftButton);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(ColumnTexts(list), std::vector<std::string>{"C"});
  EXPECT_FALSE(Deletes().DeleteButton()->isEnabled());
  EXPECT_EQ(DataFile(kAccounts),
            "-->|a.example.com|u<--\r\n-->|b.example.com|u<--\r\nI|C|c.example.com|u|pw\r\n"
            "-->|d.example.com|u<--\r\n");
  ShowPage(Window::kChangeAccountPage);
  EXPECT_EQ(ColumnTexts(*Changes().AccountList()), std::vector<std::string>{"C"});
}

TEST_F(AccountPagesTest, ClickOnEmptyListSpaceDisablesTheActionButton) {
  WriteDataFile(kAccounts, "P|A|a.example.com|u|pw\r\n");
  OpenWindow();
  ShowPage(Window::kChangeAccountPage);
  QTableWidget& list = *Changes().AccountList();
  ClickRow(list, 0);
  EXPECT_TRUE(Changes().ChangeButton()->isEnabled());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.viewport()->rect().bottomLeft() + QPoint(5, -5));
  EXPECT_FALSE(Changes().ChangeButton()->isEnabled());
}

TEST_F(AccountPagesTest, ListColumnsAndTextsFromTheLanguageFile) {
  UseLanguage("Test", "14001=Edit\r\n14002=Mailbox\r\n6003=Kind\r\n1003=Server*Name\r\n");
  OpenWindow();
  ShowPage(Window::kChangeAccountPage);
  QTableWidget& list = *Changes().AccountList();
  EXPECT_EQ(list.columnWidth(0), 200);
  EXPECT_EQ(list.columnWidth(1), Changes().width() - 225);
  EXPECT_EQ(Changes().ChangeButton()->text(), "Edit");
  EXPECT_EQ(list.horizontalHeaderItem(0)->text(), "Mailbox");
  EXPECT_EQ(list.horizontalHeaderItem(1)->text(), "E-mail Type");
  ShowPage(Window::kDeleteAccountPage);
  EXPECT_EQ(Deletes().AccountList()->horizontalHeaderItem(1)->text(), "Kind");
  ShowPage(Window::kAccountPage);
  EXPECT_EQ(Accounts().AddButton()->text(), "Add Account");  // 1007 not in the file: default
  EXPECT_EQ(Accounts().TestButton()->text(), "Test Account Settings");
}

// In German the add button reads the German text in both of its states, and a text
// refresh (the page shown again) keeps the state's text.
TEST_F(AccountPagesTest, TheGermanAddButtonIsTranslatedInBothStates) {
  WriteDataFile("JOVList.jov", "P|Demo|pop.example.com|joe|*\r\n");
  std::string german =
      testsupport::ReadFile(std::string(VANTREL_SOURCE_DIR) + "/resources/Language/German.ini");
  UseLanguage("German", german.substr(german.find("[Vantrel]") + 9));
  OpenWindow();
  ShowPage(Window::kAccountPage);
  EXPECT_EQ(Accounts().AddButton()->text(), QString::fromUtf8("Konto hinzufügen"));
  Accounts().EditAccount(0);
  EXPECT_EQ(Accounts().AddButton()->text(), QString::fromUtf8("Konto ändern"));
  ShowPage(Window::kHelpPage);
  ShowPage(Window::kAccountPage);
  EXPECT_EQ(Accounts().AddButton()->text(), QString::fromUtf8("Konto ändern"));
  uitest::SaveScreenshot(Accounts(), "account_page_german_changing");
}

TEST_F(AccountPagesTest, ServerAndUserFieldsAreCleanedOnFocusLossWithOneMessage) {
  OpenWindow();
  ui::AccountPage& page = Accounts();
  ModalRecorder boxes;
  page.ServerField()->setFocus();
  QTest::keyClicks(page.ServerField(), "mail ex#ample!.com");
  page.NameField()->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes.Seen()[0].title, "Tolvane");
  // The "*" of the built-in server text is a line break mark as well.
  EXPECT_EQ(boxes.Seen()[0].text.substr(0, 20), "Invalid Server Name\n");
  EXPECT_NE(boxes.Seen()[0].text.find("& \n ( )"), std::string::npos) << boxes.Seen()[0].text;
  EXPECT_EQ(page.ServerField()->text(), "mailexample.com");
  EXPECT_TRUE(page.ServerField()->hasFocus());
  EXPECT_EQ(page.ServerField()->selectedText(), "mailexample.com");

  // The account name is not filtered; the user name keeps "_" and "@".
  page.NameField()->setFocus();
  QTest::keyClicks(page.NameField(), "My mail #1");
  page.UserField()->setFocus();
  QTest::keyClicks(page.UserField(), "joe_b@x (home)");
  page.PasswordField()->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(page.NameField()->text(), "My mail #1");
  EXPECT_EQ(page.UserField()->text(), "joe_b@xhome");
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].text.substr(0, 18), "Invalid User Name\n");

  // A clean field says nothing.
  page.UserField()->setFocus();
  page.PasswordField()->setFocus();
  EXPECT_EQ(boxes.Seen().size(), 2u);
}

TEST_F(AccountPagesTest, AFieldThatCannotBeStoredIsNamedAndThePageKept) {
  WriteDataFile(kAccounts, "P|Home|pop.example.com|joe|pw\r\n");
  OpenWindow();
  ui::AccountPage& page = Accounts();
  ModalRecorder boxes;
  Fill("pop.example.com", "Home|Work", "joe", "pw");
  Add();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text,
            "Account Name can't contain the character | or a line break, please change it.");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(page.NameField()->text(), "Home|Work");
  EXPECT_TRUE(page.NameField()->hasFocus());

  // In edit mode the old record stays as it is too.
  Change(0);
  page.PasswordField()->setText("p|w");
  Add();
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].text.substr(0, 9), "Password ");
  EXPECT_EQ(DataFile(kAccounts), "P|Home|pop.example.com|joe|pw\r\n");
  EXPECT_EQ(page.EditOffset(), 0);
  EXPECT_EQ(page.AddButton()->text(), "Change Account");
}

TEST_F(AccountPagesTest, CompactionPutsAPendingChangeBackIntoAddMode) {
  WriteDataFile(kAccounts,
                "-->|a.example.com|u<--\r\nP|B|b.example.com|u|pw\r\nP|C|c.example.com|u|pw\r\n"
                "P|D|d.example.com|u|pw\r\n");
  OpenWindow();
  ui::AccountPage& page = Accounts();
  Change(1);  // C at offset 48, where D starts once the deleted line is gone
  ASSERT_EQ(page.EditOffset(), 48);
  ShowPage(Window::kFilterOptionsPage);
  QTest::mouseClick(window_->FilterOptions()->CompactButton(), Qt::LeftButton);
  EXPECT_EQ(page.EditOffset(), -1);
  EXPECT_EQ(page.AddButton()->text(), "Add Account");
  EXPECT_EQ(page.ServerField()->text(), "c.example.com");

  ShowPage(Window::kAccountPage);
  page.NameField()->setText("C2");
  Add();
  EXPECT_EQ(DataFile(kAccounts),
            "P|B|b.example.com|u|pw\r\nP|C|c.example.com|u|pw\r\n"
            "P|D|d.example.com|u|pw\r\nP|C2|c.example.com|u|pw\r\n");
}

TEST_F(AccountPagesTest, Screenshots) {
  WriteDataFile(kAccounts, "P|Home|pop.example.com|joe|pw\r\nI||imap.example.com|ann|*\r\n");
  OpenWindow();
  Fill("pop.example.com", "Home", "joe", "secret");
  ShowPage(Window::kAccountPage);
  SaveScreenshot(Accounts(), "account_page");
  ShowPage(Window::kChangeAccountPage);
  SaveScreenshot(Changes(), "change_account_page");
  ShowPage(Window::kDeleteAccountPage);
  SaveScreenshot(Deletes(), "delete_account_page");
}

}  // namespace
}  // namespace uitest
