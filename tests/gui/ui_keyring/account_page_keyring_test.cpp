// The add and change account page with a desktop keyring running: a remembered password
// goes to the keyring and the account file holds "*"; a plain password already in the file
// moves there when the account is saved; an unchecked box forgets it.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "mailfilter/secrets/keyring.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/change_account_page.h"
#include "tests/gui/ui/pages_fixture.h"
#include "tests/support/keyring_session.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;

class AccountPageKeyringTest : public PagesTest {
 protected:
  void SetUp() override {
    std::string error;
    if (testsupport::KeyringSession::Shared(&error) == nullptr)
      GTEST_SKIP() << "no test keyring: " << error;
    std::string why;
    keyring_ = secrets::OpenSecretServiceKeyring(app.installPath, &why);
    ASSERT_NE(keyring_, nullptr) << why;
  }
  ui::AccountPage& Accounts() { return PageAt<ui::AccountPage>(Window::kAccountPage); }
  std::optional<std::string> Kept(const std::string& key) {
    std::string error;
    return keyring_->Lookup(key, secrets::SecretKind::Password, &error);
  }
  void EditFirst() {
    ShowPage(Window::kChangeAccountPage);
    auto& changes = PageAt<ui::ChangeAccountPage>(Window::kChangeAccountPage);
    ClickRow(*changes.AccountList(), 0);
    QTest::mouseClick(changes.ChangeButton(), Qt::LeftButton);
  }

  std::unique_ptr<secrets::Keyring> keyring_;
};

TEST_F(AccountPageKeyringTest, RememberedPasswordGoesToTheKeyring) {
  OpenWindow();
  ui::AccountPage& page = Accounts();
  page.ServerField()->setText("mail.example.com");
  page.NameField()->setText("Work");
  page.UserField()->setText("joe");
  page.PasswordField()->setText("s3cret pw");
  page.RememberBox()->setChecked(true);
  SaveScreenshot(*window_, "account_page_keyring_add");
  QTest::mouseClick(page.AddButton(), Qt::LeftButton);
  EXPECT_EQ(DataFile("JOVList.jov"), "I|Work|mail.example.com|joe|*\r\n");
  EXPECT_EQ(Kept("I|Work|mail.example.com|joe"), "s3cret pw");

  // Changing it shows the remembered password (in the hidden field) with the box ticked.
  EditFirst();
  EXPECT_EQ(page.PasswordField()->text(), "s3cret pw");
  EXPECT_EQ(page.PasswordField()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(page.RememberBox()->isChecked());
  SaveScreenshot(*window_, "account_page_keyring_change");
  // Not to be remembered any more: the keyring forgets it.
  page.RememberBox()->setChecked(false);
  QTest::mouseClick(page.AddButton(), Qt::LeftButton);
  EXPECT_EQ(Kept("I|Work|mail.example.com|joe"), std::nullopt);
  EXPECT_NE(DataFile("JOVList.jov").find("I|Work|mail.example.com|joe|*\r\n"), std::string::npos);
}

TEST_F(AccountPageKeyringTest, PlainPasswordDeclinedMovesWhenSaved) {
  WriteDataFile("JOVList.jov", "P|Home|pop.example.com|ann|old plain\r\n");
  OpenWindow();
  ModalRecorder modal([](QDialog&) { return int(QMessageBox::No); });
  EditFirst();
  ASSERT_EQ(modal.Seen().size(), 1u);
  EXPECT_EQ(modal.Seen()[0].text, ui::AccountPage::kOfferKeyringText);
  EXPECT_EQ(modal.Seen()[0].icon, QMessageBox::Question);
  // Declined: nothing moved yet, the page edits the account as it is.
  EXPECT_EQ(DataFile("JOVList.jov"), "P|Home|pop.example.com|ann|old plain\r\n");
  ui::AccountPage& page = Accounts();
  EXPECT_EQ(page.PasswordField()->text(), "old plain");
  // Saving with the box ticked keeps it in the keyring all the same.
  QTest::mouseClick(page.AddButton(), Qt::LeftButton);
  std::string file = DataFile("JOVList.jov");
  EXPECT_EQ(file.find("old plain"), std::string::npos) << file;
  EXPECT_NE(file.find("P|Home|pop.example.com|ann|*\r\n"), std::string::npos) << file;
  EXPECT_EQ(Kept("P|Home|pop.example.com|ann"), "old plain");
}

TEST_F(AccountPageKeyringTest, PlainPasswordAcceptedMovesAtOnce) {
  WriteDataFile("JOVList.jov", "P|Home|pop.example.com|ann|old plain\r\n");
  OpenWindow();
  ModalRecorder modal([](QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    SaveScreenshot(dialog, "account_page_keyring_offer");
    return int(QMessageBox::Yes);
  });
  EditFirst();
  ASSERT_EQ(modal.Seen().size(), 1u);
  std::string file = DataFile("JOVList.jov");
  EXPECT_EQ(file.find("old plain"), std::string::npos) << file;
  EXPECT_NE(file.find("P|Home|pop.example.com|ann|*\r\n"), std::string::npos) << file;
  EXPECT_EQ(Kept("P|Home|pop.example.com|ann"), "old plain");
  // The page edits the rewritten record: changing the account replaces that one.
  ui::AccountPage& page = Accounts();
  page.NameField()->setText("Home 2");
  QTest::mouseClick(page.AddButton(), Qt::LeftButton);
  file = DataFile("JOVList.jov");
  EXPECT_NE(file.find("P|Home 2|pop.example.com|ann|*\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("P|Home|pop.example.com|ann|*\r\n"), std::string::npos) << file;
  EXPECT_EQ(Kept("P|Home 2|pop.example.com|ann"), "old plain");
}

}  // namespace
}  // namespace uitest
