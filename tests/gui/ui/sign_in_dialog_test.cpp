// "Sign in..." on the account page: the sign-in dialog with the test token provider as
// the provider and the test's browser, without a keyring (the tokens go to the owner-only
// sign-in list).
#include "mailfilter/ui/sign_in_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <future>

#include "mailfilter/secrets/sign_in_list.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/control_texts.h"
#include "tests/gui/ui/pages_fixture.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_browser.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace uitest {
namespace {

using Window = ui::ConfigWindow;
constexpr const char* kKey = "I|Work|127.0.0.1|alice";

class SignInDialogTest : public PagesTest {
 protected:
  void SetUp() override {
    testsupport::TrustTestCa();
    for (const auto& [key, value] : testsupport::NoKeyringEnvironment(dir.Path()))
      setenv(key.c_str(), value.c_str(), 1);
  }
  // The browser: follows the address on a thread of its own, as a browser process would.
  std::function<bool(const std::string&)> Browser() {
    return [this](const std::string& address) {
      opened_ = address;
      browser_ = std::async(std::launch::async,
                            [address] { return testsupport::FollowAuthorization(address); });
      return true;
    };
  }
  void FillProvider(ui::SignInDialog& dialog) {
    dialog.MethodBox()->setCurrentIndex(2);    // OAUTHBEARER
    dialog.ProviderBox()->setCurrentIndex(2);  // Other
    dialog.ClientIdField()->setText(QString::fromStdString(provider_.Settings().clientId));
    dialog.AuthorizationField()->setText(QString::fromStdString(provider_.AuthorizationEndpoint()));
    dialog.TokenAddressField()->setText(QString::fromStdString(provider_.TokenEndpoint()));
    dialog.ScopesField()->setText("mail");
  }
  std::optional<secrets::SignInList> List() {
    std::string error;
    return secrets::SignInList::OpenExisting(dir.Path(), &error);
  }

  testsupport::TokenProvider provider_;
  std::string opened_;
  std::future<long> browser_;
};

TEST_F(SignInDialogTest, AccountPageSignsInInTheBrowser) {
  OpenWindow();
  ShowPage(Window::kAccountPage);
  auto& page = PageAt<ui::AccountPage>(Window::kAccountPage);
  EXPECT_FALSE(page.SignInButton()->isEnabled());
  page.ServerField()->setText("127.0.0.1");
  page.NameField()->setText("Work");
  page.UserField()->setText("alice");
  EXPECT_TRUE(page.SignInButton()->isEnabled());
  SaveScreenshot(*window_, "account_page_sign_in_button");
  page.SetBrowserOpener(Browser());

  std::string status;
  ModalRecorder modal([&](QDialog& shown) {
    auto* dialog = qobject_cast<ui::SignInDialog*>(&shown);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return int(QDialog::Rejected);
    dialog->show();
    EXPECT_EQ(dialog->MethodBox()->currentText(), "Password");
    EXPECT_FALSE(dialog->SignInButton()->isEnabled());
    FillProvider(*dialog);
    EXPECT_TRUE(dialog->SignInButton()->isEnabled());
    SaveScreenshot(*dialog, "sign_in_dialog");
    QTest::mouseClick(dialog->SignInButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->SignInButton()->isEnabled());  // while it waits for the browser
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !dialog->SignInRunning() && dialog->SignInButton()->isEnabled(); }, 20000));
    status = ui::FromQt(dialog->StatusLabel()->text());
    SaveScreenshot(*dialog, "sign_in_dialog_signed_in");
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(page.SignInButton(), Qt::LeftButton);
  ASSERT_EQ(modal.Seen().size(), 1u);
  EXPECT_EQ(modal.Seen()[0].title, "Sign in: Work");
  EXPECT_EQ(status, "Signed in: Work. The tokens are kept in the owner-only sign-in list.");
  EXPECT_EQ(browser_.get(), 200);
  EXPECT_EQ(opened_.find("login_hint=alice") != std::string::npos, true) << opened_;
  auto list = List();
  ASSERT_TRUE(list);
  std::optional<secrets::AccountSignIn> signIn = list->Account(kKey);
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->method, secrets::SignInMethod::OAuthBearer);
  EXPECT_EQ(signIn->provider, "generic");
  EXPECT_TRUE(list->Secret(kKey, "refresh-token"));
  EXPECT_EQ(list->Provider("generic")->tokenEndpoint, provider_.TokenEndpoint());
}

TEST_F(SignInDialogTest, PresetsShowTheirAddressesAndRefusedSignInsSayWhy) {
  ui::SignInDialog dialog(dir.Path(), 'P', "Home", "outlook.office365.com", "ann");
  dialog.show();
  dialog.MethodBox()->setCurrentIndex(1);
  dialog.ProviderBox()->setCurrentIndex(1);  // Microsoft
  EXPECT_EQ(dialog.TokenAddressField()->text(),
            "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  EXPECT_TRUE(dialog.ScopesField()->text().contains("offline_access"));
  // No client id: said before anything is opened.
  dialog.SetBrowserOpener([](const std::string&) {
    ADD_FAILURE() << "no browser without a client id";
    return false;
  });
  QTest::mouseClick(dialog.SignInButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.SignInRunning(); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return dialog.StatusLabel()->text() == "No client id is set for the provider"; }, 5000))
      << ui::FromQt(dialog.StatusLabel()->text());
  SaveScreenshot(dialog, "sign_in_dialog_no_client");
}

TEST_F(SignInDialogTest, TokenCommandAndBackToThePassword) {
  ui::SignInDialog dialog(dir.Path(), 'I', "Work", "127.0.0.1", "alice");
  dialog.show();
  dialog.MethodBox()->setCurrentIndex(1);
  EXPECT_FALSE(dialog.SaveButton()->isEnabled());
  dialog.TokenCommandField()->setText("token-helper --user alice");
  EXPECT_TRUE(dialog.SaveButton()->isEnabled());
  EXPECT_FALSE(dialog.SignInButton()->isEnabled());
  EXPECT_FALSE(dialog.ClientIdField()->isEnabled());
  SaveScreenshot(dialog, "sign_in_dialog_token_command");
  QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(List()->Account(kKey)->tokenCommand, "token-helper --user alice");

  ui::SignInDialog again(dir.Path(), 'I', "Work", "127.0.0.1", "alice");
  EXPECT_EQ(again.MethodBox()->currentIndex(), 1);
  EXPECT_EQ(again.TokenCommandField()->text(), "token-helper --user alice");
  again.MethodBox()->setCurrentIndex(0);
  QTest::mouseClick(again.SaveButton(), Qt::LeftButton);
  EXPECT_FALSE(List()->Account(kKey));
  EXPECT_EQ(again.StatusLabel()->text(), "The account signs in with its password.");
}

}  // namespace
}  // namespace uitest
