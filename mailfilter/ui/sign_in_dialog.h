// "Sign in...": how one account signs in, chosen on the account page. The password (as
// before), or OAuth 2.0 with the XOAUTH2 or OAUTHBEARER mechanism: through a provider
// (Google, Microsoft, or one whose addresses are typed in) in the system browser, or with
// a token command. The browser flow runs on a thread of its own; the dialog stays usable
// and Cancel ends the wait for the browser.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class SignInDialog : public QDialog {
  Q_OBJECT

 public:
  // The account: its kind ('P' or 'I'), name, server and user name, as the page holds
  // them; its sign-in is kept under these in the sign-in list of installPath.
  SignInDialog(std::string installPath, char kind, std::string name, std::string server,
               std::string userName, QWidget* parent = nullptr);
  ~SignInDialog() override;

  // The tests' browser; by default xdg-open.
  void SetBrowserOpener(std::function<bool(const std::string&)> open) { open_ = std::move(open); }

  QComboBox* MethodBox() const { return method_; }
  QComboBox* ProviderBox() const { return provider_; }
  QLineEdit* ClientIdField() const { return clientId_; }
  QLineEdit* ClientSecretField() const { return clientSecret_; }
  QLineEdit* AuthorizationField() const { return authorization_; }
  QLineEdit* TokenAddressField() const { return tokenAddress_; }
  QLineEdit* ScopesField() const { return scopes_; }
  QLineEdit* TokenCommandField() const { return tokenCommand_; }
  QPushButton* SignInButton() const { return signIn_; }
  QPushButton* SaveButton() const { return save_; }
  QLabel* StatusLabel() const { return status_; }
  bool SignInRunning() const { return worker_.joinable(); }

 private:
  void Load();
  void ApplyEnablingRule();
  void ShowProviderDefaults();
  void StartSignIn();
  void FinishSignIn(bool ok, const std::string& message);
  void SaveChoice();
  void done(int result) override;

  std::string installPath_, key_, userName_;
  std::function<bool(const std::string&)> open_;
  QComboBox* method_;
  QComboBox* provider_;
  QLineEdit *clientId_, *clientSecret_, *authorization_, *tokenAddress_, *scopes_, *tokenCommand_;
  QPushButton *signIn_, *save_;
  QLabel* status_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
};

}  // namespace ui
