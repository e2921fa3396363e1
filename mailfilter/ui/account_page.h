// Page 1 of the configuration window, "Add new e-mail account": enters a new account or,
// after "Change" on the account list, the new values of an existing one; and tests the
// typed server, user name and password by logging in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/session_config.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/config_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
namespace Ui {
class AccountPage;
}

namespace ui {

class GuiPerson;
class TestingPanel;

class AccountPage : public ConfigPage {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 1001;
  static constexpr int kDuplicateNameTextId = 17015;
  static constexpr const char* kDuplicateNameText = " already exists, please change this name.";
  static constexpr int kUnstorableFieldTextId = 17040;
  static constexpr const char* kUnstorableFieldText =
      " can't contain the character | or a line break, please change it.";
  // The add button's two states: adding an account, and changing the one chosen on the
  // change-account page.
  static constexpr const char* kOfferKeyringText =
      "The password of this account is kept in the account file.\nKeep it in the desktop "
      "keyring instead?";
  static constexpr int kAddTextId = 1007;
  static constexpr const char* kAddText = "Add Account";
  static constexpr int kChangeTextId = 1099;
  static constexpr const char* kChangeText = "Change Account";
  // The kind list is the protocol table sorted by name: "IMAP" comes first.
  static constexpr int kImapIndex = 0;
  static constexpr int kPop3Index = 1;

  AccountPage(store::AppState& app, QWidget* parent = nullptr);
  ~AccountPage() override;

  // Edit mode for the record at offset (from "Change"): the fields show the record read
  // back from the file; the next save replaces it. A record that cannot be read leaves the
  // fields as they were.
  void EditAccount(int32_t offset);
  // The add button's text for the state the page is in, from the language file.
  void ShowAddButtonText();
  int32_t EditOffset() const { return editOffset_; }
  const std::vector<std::string>& AccountNames() const { return accountNames_; }

  // Whether an account test is running; its panel while it does.
  // The protocol the kind list shows; nullptr when none is chosen.
  const engine::Protocol* ChosenProtocol() const;
  bool TestRunning() const { return testThread_.joinable(); }
  TestingPanel* Panel() const { return panel_; }

  QComboBox* KindBox() const;
  QLineEdit* ServerField() const;
  QLineEdit* NameField() const;
  QLineEdit* UserField() const;
  QLineEdit* PasswordField() const;
  QCheckBox* RememberBox() const;
  QPushButton* AddButton() const;
  QPushButton* TestButton() const;
  QPushButton* SignInButton() const;
  // The tests' stand-in for the system browser, handed to the sign-in dialog.
  void SetBrowserOpener(std::function<bool(const std::string&)> open) { open_ = std::move(open); }
  QPushButton* DefaultButton() const override { return AddButton(); }

 public slots:
  // Compaction moves records, so the offset being edited may now name another account.
  // The page goes back to add mode and keeps what the fields hold.
  void OnDataFilesCompacted();

 protected:
  void OnVisibilityChanged(bool visible) override;

 private:
  void ApplyEnablingRule();
  void Save();
  void StartTest();
  void OpenSignIn();
  void OfferKeyring(const store::MailAccount& account);
  void FinishTest(engine::LoginResult result, const std::string& status);
  void EnableTestedControls(bool enabled);
  void ShowStop(const std::string& text);
  void RefuseField(const std::string& badField);

  std::unique_ptr<Ui::AccountPage> ui_;
  store::AppState& app_;
  int32_t editOffset_ = -1;
  std::vector<std::string> accountNames_;
  // The values handed to the running test.
  std::string testServer_, testUserName_, testPassword_;
  TestingPanel* panel_ = nullptr;
  std::unique_ptr<GuiPerson> person_;             // the test's prompts, shown on this thread
  std::function<bool(const std::string&)> open_;  // empty: the sign-in dialog's own
  std::thread testThread_;
};

}  // namespace ui
