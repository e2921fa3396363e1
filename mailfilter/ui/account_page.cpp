#include "mailfilter/ui/account_page.h"

#include <QMessageBox>
#include <QMetaObject>
#include <algorithm>

#include "mailfilter/engine/account_test.h"
#include "mailfilter/engine/remembered_password.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/field_filter.h"
#include "mailfilter/ui/gui_person.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/modal.h"
#include "mailfilter/ui/sign_in_dialog.h"
#include "mailfilter/ui/testing_panel.h"
#include "ui_account_page.h"

namespace ui {
namespace {

// The protocols by name, as the list offers them: sorted, so "IMAP" comes first. Each
// item holds its protocol's letter.
void FillKindBox(QComboBox& box) {
  std::vector<const engine::Protocol*> sorted(engine::Protocols().begin(),
                                              engine::Protocols().end());
  std::sort(sorted.begin(), sorted.end(),
            [](const engine::Protocol* a, const engine::Protocol* b) { return a->name < b->name; });
  box.clear();
  for (const engine::Protocol* protocol : sorted)
    box.addItem(QString::fromLatin1(protocol->name.data(), static_cast<int>(protocol->name.size())),
                QChar::fromLatin1(protocol->fileLetter));
}

}  // namespace

AccountPage::AccountPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent),
      ui_(std::make_unique<Ui::AccountPage>()),
      app_(app),
      person_(std::make_unique<GuiPerson>(app.texts)) {
  ui_->setupUi(this);
  FillKindBox(*ui_->kindBox);
  ui_->kindBox->setCurrentIndex(kImapIndex);
  ui_->rememberBox->setChecked(true);
  store::AccountStore(app_.installPath).List(&accountNames_);
  new FieldFilter(*ui_->serverEdit, store::FilterMode::ServerName, "", app_.texts);
  new FieldFilter(*ui_->userEdit, store::FilterMode::UserName, "", app_.texts);
  for (QLineEdit* field : {ui_->serverEdit, ui_->userEdit, ui_->passwordEdit}) {
    connect(field, &QLineEdit::textChanged, this, &AccountPage::ApplyEnablingRule);
  }
  connect(ui_->rememberBox, &QCheckBox::clicked, this, &AccountPage::ApplyEnablingRule);
  connect(ui_->addButton, &QPushButton::clicked, this, &AccountPage::Save);
  connect(ui_->testButton, &QPushButton::clicked, this, &AccountPage::StartTest);
  connect(ui_->signInButton, &QPushButton::clicked, this, &AccountPage::OpenSignIn);
  OnVisibilityChanged(false);
}

AccountPage::~AccountPage() {
  // A test waiting for an answer of the person's is released, then waited for; its
  // report to this page is dropped with the page's pending events.
  person_->Abandon();
  if (testThread_.joinable()) testThread_.join();
}

QComboBox* AccountPage::KindBox() const { return ui_->kindBox; }
QLineEdit* AccountPage::ServerField() const { return ui_->serverEdit; }
QLineEdit* AccountPage::NameField() const { return ui_->nameEdit; }
QLineEdit* AccountPage::UserField() const { return ui_->userEdit; }
QLineEdit* AccountPage::PasswordField() const { return ui_->passwordEdit; }
QCheckBox* AccountPage::RememberBox() const { return ui_->rememberBox; }
QPushButton* AccountPage::AddButton() const { return ui_->addButton; }
QPushButton* AccountPage::TestButton() const { return ui_->testButton; }
QPushButton* AccountPage::SignInButton() const { return ui_->signInButton; }

void AccountPage::OnVisibilityChanged(bool) {
  ApplyControlTexts(app_.texts, *this, kFirstTextId,
                    {1003, 1005, 1013, 1007, 1009, 1011, 1015, 1012});
  ShowAddButtonText();
}

void AccountPage::ShowAddButtonText() {
  const bool changing = editOffset_ != -1;
  ui_->addButton->setText(ToQt(app_.texts.GetText(changing ? kChangeTextId : kAddTextId,
                                                  changing ? kChangeText : kAddText)));
}

// An account without a password can be saved only when no password is to be remembered;
// a test always needs one (an empty one would only bring up the prompt).
void AccountPage::ApplyEnablingRule() {
  const bool named = !ui_->serverEdit->text().isEmpty() && !ui_->userEdit->text().isEmpty();
  const bool password = !ui_->passwordEdit->text().isEmpty();
  ui_->addButton->setEnabled(named && (password || !ui_->rememberBox->isChecked()));
  ui_->testButton->setEnabled(named && password);
  // A sign-in belongs to the server and user name typed (and the account name).
  ui_->signInButton->setEnabled(named);
}

// The sign-in of the account as the fields name it: saving the account with the same
// kind, name, server and user name keeps it.
void AccountPage::OpenSignIn() {
  const engine::Protocol* protocol = ChosenProtocol();
  if (!protocol) return;
  SignInDialog dialog(app_.installPath, protocol->fileLetter, FromQt(ui_->nameEdit->text()),
                      FromQt(ui_->serverEdit->text()), FromQt(ui_->userEdit->text()), this);
  if (open_) dialog.SetBrowserOpener(open_);
  RunModal(dialog);
}

void AccountPage::ShowStop(const std::string& text) {
  ShowMessageBox(this, text, kProgramCaption, engine::MessageIcon::Stop);
}

const engine::Protocol* AccountPage::ChosenProtocol() const {
  const QVariant letter = ui_->kindBox->currentData();
  if (!letter.isValid()) return nullptr;
  return &engine::ProtocolForLetter(letter.toChar().toLatin1());
}

void AccountPage::Save() {
  const engine::Protocol* protocol = ChosenProtocol();
  if (!protocol) return;
  const std::string name = FromQt(ui_->nameEdit->text());
  if (editOffset_ == -1 &&
      std::find(accountNames_.begin(), accountNames_.end(), name) != accountNames_.end()) {
    ShowStop(name + app_.texts.GetText(kDuplicateNameTextId, kDuplicateNameText));
    ui_->nameEdit->setFocus(Qt::OtherFocusReason);
    ui_->nameEdit->selectAll();
    return;
  }
  store::MailAccount account;
  account.protocolLetter = protocol->fileLetter;
  account.name = name;
  account.server = FromQt(ui_->serverEdit->text());
  account.userName = FromQt(ui_->userEdit->text());
  const char kind = protocol->fileLetter;
  const std::string typed = FromQt(ui_->passwordEdit->text());
  if (typed.find_first_of("|\r\n") != std::string::npos) {
    // Refused as before, and before the keyring could take what the file cannot.
    account.password = typed;
  } else if (ui_->rememberBox->isChecked()) {
    // Kept in the desktop keyring when one runs; the record then holds "*".
    account.password = engine::RememberPassword(app_.installPath, kind, account.name,
                                                account.server, account.userName, typed);
  } else {
    engine::ForgetKeyringPassword(app_.installPath, kind, account.name, account.server,
                                  account.userName);
  }

  // The new record is written before the old one is marked: a record that cannot be
  // written then leaves the account as it was, instead of deleting it. Appending moves no
  // earlier line, so the old offset still names the old record.
  store::AccountStore accounts(app_.installPath);
  std::string badField;
  store::AppendResult result = accounts.Append(account, &badField);
  if (result == store::AppendResult::FieldNotStorable) {
    RefuseField(badField);
    return;
  }
  // The file could not be written: the fields keep what was typed, for another try.
  if (result != store::AppendResult::Ok) return;
  if (editOffset_ != -1) {
    accounts.MarkDeleted(editOffset_);
    editOffset_ = -1;
  }
  for (QLineEdit* field : {ui_->userEdit, ui_->nameEdit, ui_->serverEdit, ui_->passwordEdit}) {
    field->clear();
  }
  ui_->addButton->setEnabled(false);
  ui_->testButton->setEnabled(false);
  ShowAddButtonText();
}

// Names the field by its label as the page shows it, and puts the focus into it.
void AccountPage::RefuseField(const std::string& badField) {
  struct Field {
    const char* name;
    QLabel* label;
    QLineEdit* edit;
  };
  const Field fields[] = {{"Account Name", ui_->nameLabel, ui_->nameEdit},
                          {"Incoming mail server", ui_->serverLabel, ui_->serverEdit},
                          {"User Name", ui_->userLabel, ui_->userEdit},
                          {"Password", ui_->passwordLabel, ui_->passwordEdit}};
  for (const Field& field : fields) {
    if (badField != field.name) continue;
    ShowStop(FromQt(field.label->text()) +
             app_.texts.GetText(kUnstorableFieldTextId, kUnstorableFieldText));
    field.edit->setFocus(Qt::OtherFocusReason);
    field.edit->selectAll();
  }
}

void AccountPage::EditAccount(int32_t offset) {
  editOffset_ = offset;
  ShowAddButtonText();
  std::optional<store::MailAccount> account = store::AccountStore(app_.installPath).ReadAt(offset);
  if (!account) return;
  const char letter = engine::ProtocolForLetter(account->protocolLetter).fileLetter;
  ui_->kindBox->setCurrentIndex(ui_->kindBox->findData(QChar::fromLatin1(letter)));
  ui_->nameEdit->setText(ToQt(account->name));
  ui_->serverEdit->setText(ToQt(account->server));
  ui_->userEdit->setText(ToQt(account->userName));
  // "*" alone is the mark of a password not stored; a stored password may itself begin
  // with "*" and is then shown, so that saving the change keeps it.
  std::optional<std::string> kept;
  if (account->password.empty() || account->password == "*")
    kept = engine::KeyringPassword(app_.installPath, letter, account->name, account->server,
                                   account->userName);
  if (kept) {
    // Remembered in the keyring: shown (hidden by the field) and kept there on save.
    ui_->passwordEdit->setText(ToQt(*kept));
    ui_->testButton->setEnabled(true);
    ui_->rememberBox->setChecked(true);
  } else if (account->password.empty() || account->password == "*") {
    ui_->rememberBox->setChecked(false);
    ui_->passwordEdit->clear();
    ui_->testButton->setEnabled(false);
  } else {
    ui_->passwordEdit->setText(ToQt(account->password));
    ui_->testButton->setEnabled(true);
    ui_->rememberBox->setChecked(true);
    OfferKeyring(*account);
  }
  ui_->addButton->setEnabled(true);
}

// A password in the account file, readable by every program the user runs, while a
// desktop keyring could keep it: the page offers to move it there at once.
void AccountPage::OfferKeyring(const store::MailAccount& account) {
  if (!engine::KeyringRuns(app_.installPath)) return;
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramCaption),
                  QString::fromLatin1(kOfferKeyringText), QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  if (RunModal(box) != QMessageBox::Yes) return;
  std::string why;
  std::optional<int32_t> moved = engine::MovePasswordToKeyring(app_.installPath, account, &why);
  if (!moved) {
    ShowStop("The password stays in the account file: " + why);
    return;
  }
  // The page goes on editing the rewritten record, which holds "*" now.
  editOffset_ = *moved;
}

void AccountPage::OnDataFilesCompacted() {
  if (editOffset_ == -1) return;
  editOffset_ = -1;
  ShowAddButtonText();
}

void AccountPage::EnableTestedControls(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->kindBox, ui_->serverEdit, ui_->userEdit, ui_->passwordEdit, ui_->nameEdit}) {
    control->setEnabled(enabled);
  }
}

void AccountPage::StartTest() {
  // One test at a time: a second one would leave the first one's panel behind.
  if (TestRunning()) return;
  const engine::Protocol* protocol = ChosenProtocol();
  if (!protocol) return;
  testServer_ = FromQt(ui_->serverEdit->text());
  testUserName_ = FromQt(ui_->userEdit->text());
  testPassword_ = FromQt(ui_->passwordEdit->text());
  EnableTestedControls(false);
  delete panel_;
  panel_ = new TestingPanel(app_.texts, *this);

  store::FilterSettings settings = app_.Settings();
  testThread_ = std::thread([this, protocol, settings, server = testServer_, user = testUserName_,
                             password = testPassword_] {
    std::string status;
    engine::LoginResult result =
        engine::RunAccountTest(*protocol, server, user, password, settings, *person_, {}, &status);
    QMetaObject::invokeMethod(
        this, [this, result, status] { FinishTest(result, status); }, Qt::QueuedConnection);
  });
}

void AccountPage::FinishTest(engine::LoginResult result, const std::string& status) {
  testThread_.join();
  delete panel_;
  panel_ = nullptr;
  EnableTestedControls(true);
  app_.SetStatus(status);
  engine::AccountTestMessage message = engine::AccountTestMessageFor(result);
  ShowMessageBox(this, app_.texts.GetText(message.textId, message.text),
                 app_.texts.GetText(message.captionId, message.caption), message.icon);
}

}  // namespace ui
