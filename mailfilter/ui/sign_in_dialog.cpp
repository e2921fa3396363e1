#include "mailfilter/ui/sign_in_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "mailfilter/engine/account_sign_in.h"
#include "mailfilter/secrets/account_key.h"
#include "mailfilter/ui/control_texts.h"

namespace ui {
namespace {

// The method box's rows, in this order.
const secrets::SignInMethod kMethods[] = {secrets::SignInMethod::Password,
                                          secrets::SignInMethod::XOAuth2,
                                          secrets::SignInMethod::OAuthBearer};
// The provider box's rows: its name in the sign-in list and what the user reads.
const struct {
  const char* name;
  const char* text;
} kProviders[] = {{"google", "Google"}, {"microsoft", "Microsoft"}, {"generic", "Other"}};

}  // namespace

SignInDialog::SignInDialog(std::string installPath, char kind, std::string name, std::string server,
                           std::string userName, QWidget* parent)
    : QDialog(parent),
      installPath_(std::move(installPath)),
      key_(secrets::AccountKey(kind, name, server, userName)),
      userName_(std::move(userName)),
      open_(signin::OpenWithXdgOpen) {
  setWindowTitle(ToQt("Sign in: " + secrets::AccountDisplayName(key_)));
  method_ = new QComboBox(this);
  method_->addItems({"Password", "OAuth 2.0 (XOAUTH2)", "OAuth 2.0 (OAUTHBEARER)"});
  provider_ = new QComboBox(this);
  for (const auto& p : kProviders) provider_->addItem(QString::fromLatin1(p.text));
  clientId_ = new QLineEdit(this);
  clientSecret_ = new QLineEdit(this);
  clientSecret_->setEchoMode(QLineEdit::Password);
  authorization_ = new QLineEdit(this);
  tokenAddress_ = new QLineEdit(this);
  scopes_ = new QLineEdit(this);
  tokenCommand_ = new QLineEdit(this);
  tokenCommand_->setPlaceholderText("(optional) a program whose first output line is the token");
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* form = new QFormLayout;
  form->addRow("Sign in with", method_);
  form->addRow("Provider", provider_);
  form->addRow("Client ID", clientId_);
  form->addRow("Client secret", clientSecret_);
  form->addRow("Authorization address", authorization_);
  form->addRow("Token address", tokenAddress_);
  form->addRow("Scopes", scopes_);
  form->addRow("Token command", tokenCommand_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  signIn_ = buttons->addButton("Sign in in the browser", QDialogButtonBox::ActionRole);
  save_ = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(buttons);

  setMinimumWidth(560);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(signIn_, &QPushButton::clicked, this, &SignInDialog::StartSignIn);
  connect(save_, &QPushButton::clicked, this, &SignInDialog::SaveChoice);
  connect(method_, &QComboBox::currentIndexChanged, this, &SignInDialog::ApplyEnablingRule);
  connect(provider_, &QComboBox::currentIndexChanged, this, &SignInDialog::ShowProviderDefaults);
  connect(tokenCommand_, &QLineEdit::textChanged, this, &SignInDialog::ApplyEnablingRule);
  Load();
}

SignInDialog::~SignInDialog() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void SignInDialog::done(int result) {
  // Closing ends the wait for the browser; the thread's report is then dropped.
  cancel_ = true;
  QDialog::done(result);
}

// What the account and its provider hold now.
void SignInDialog::Load() {
  std::string error;
  std::optional<secrets::SignInList> list = secrets::SignInList::OpenExisting(installPath_, &error);
  std::optional<secrets::AccountSignIn> signIn = list ? list->Account(key_) : std::nullopt;
  int method = 0, provider = 0;
  if (signIn) {
    for (int i = 0; i < 3; ++i)
      if (kMethods[i] == signIn->method) method = i;
    for (int i = 0; i < 3; ++i)
      if (signIn->provider == kProviders[i].name) provider = i;
    tokenCommand_->setText(ToQt(signIn->tokenCommand));
  }
  method_->setCurrentIndex(method);
  provider_->setCurrentIndex(provider);
  ShowProviderDefaults();
  ApplyEnablingRule();
}

// The kept settings of the chosen provider, else its preset's addresses.
void SignInDialog::ShowProviderDefaults() {
  const char* name = kProviders[std::max(0, provider_->currentIndex())].name;
  std::optional<signin::OAuthProvider> preset = signin::ProviderPreset(name);
  std::string error;
  std::optional<secrets::SignInList> list = secrets::SignInList::OpenExisting(installPath_, &error);
  std::optional<secrets::ProviderSettings> kept = list ? list->Provider(name) : std::nullopt;
  auto pick = [](const std::string& keptValue, const std::string& presetValue) {
    return ToQt(keptValue.empty() ? presetValue : keptValue);
  };
  clientId_->setText(ToQt(kept ? kept->clientId : ""));
  clientSecret_->setText(ToQt(kept ? kept->clientSecret : ""));
  authorization_->setText(
      pick(kept ? kept->authorizationEndpoint : "", preset->authorizationEndpoint));
  tokenAddress_->setText(pick(kept ? kept->tokenEndpoint : "", preset->tokenEndpoint));
  scopes_->setText(pick(kept ? kept->scopes : "", preset->scopes));
}

void SignInDialog::ApplyEnablingRule() {
  const bool tokens = method_->currentIndex() != 0;
  const bool command = !tokenCommand_->text().trimmed().isEmpty();
  for (QWidget* w : std::initializer_list<QWidget*>{provider_, clientId_, clientSecret_,
                                                    authorization_, tokenAddress_, scopes_})
    w->setEnabled(tokens && !command && !SignInRunning());
  tokenCommand_->setEnabled(tokens && !SignInRunning());
  signIn_->setEnabled(tokens && !command && !SignInRunning());
  save_->setEnabled(!SignInRunning() && (!tokens || command));
}

void SignInDialog::StartSignIn() {
  std::string error;
  std::shared_ptr<engine::AccountSecrets> secrets =
      engine::AccountSecrets::Open(installPath_, true);
  if (secrets->List() == nullptr) {
    status_->setText("The sign-in list cannot be written.");
    return;
  }
  const char* name = kProviders[provider_->currentIndex()].name;
  std::optional<signin::OAuthProvider> preset = signin::ProviderPreset(name);
  // Only what differs from the preset is kept, so a later preset change reaches it.
  auto own = [](QLineEdit* field, const std::string& presetValue) {
    std::string value = FromQt(field->text().trimmed());
    return value == presetValue ? std::string() : value;
  };
  secrets->List()->SetProvider({name, own(authorization_, preset->authorizationEndpoint),
                                own(tokenAddress_, preset->tokenEndpoint),
                                own(scopes_, preset->scopes), FromQt(clientId_->text().trimmed()),
                                FromQt(clientSecret_->text())});
  secrets::AccountSignIn signIn{kMethods[method_->currentIndex()], name, ""};
  cancel_ = false;
  status_->setText("Waiting for the sign-in in the browser...");
  signin::BrowserSignInOptions options;
  options.open = open_;
  options.cancel = &cancel_;
  options.announce = [this](const std::string& address, bool started) {
    if (started) return;
    QString text = ToQt("No browser could be started. Open this address to sign in:\n" + address);
    QMetaObject::invokeMethod(
        this, [this, text] { status_->setText(text); }, Qt::QueuedConnection);
  };
  worker_ = std::thread([this, secrets, signIn, options] {
    engine::AccountSignInResult result =
        engine::SignInAccountInBrowser(*secrets, key_, userName_, signIn, options);
    QMetaObject::invokeMethod(
        this, [this, result] { FinishSignIn(result.ok, result.message); }, Qt::QueuedConnection);
  });
  ApplyEnablingRule();
}

void SignInDialog::FinishSignIn(bool ok, const std::string& message) {
  worker_.join();
  std::string text = message;
  if (!ok && !text.empty()) text[0] = static_cast<char>(std::toupper(text[0]));
  status_->setText(ToQt(text));
  ApplyEnablingRule();
  adjustSize();
}

// The password again, or a token command: nothing to do in the browser.
void SignInDialog::SaveChoice() {
  std::shared_ptr<engine::AccountSecrets> secrets =
      engine::AccountSecrets::Open(installPath_, true);
  if (secrets->List() == nullptr) {
    status_->setText("The sign-in list cannot be written.");
    return;
  }
  if (method_->currentIndex() == 0) {
    secrets->List()->RemoveAccount(key_);
    secrets->Vault().Clear(key_, secrets::SecretKind::RefreshToken);
    secrets->Vault().Clear(key_, secrets::SecretKind::AccessToken);
    status_->setText("The account signs in with its password.");
    return;
  }
  secrets->List()->SetAccount(
      key_, {kMethods[method_->currentIndex()], kProviders[provider_->currentIndex()].name,
             FromQt(tokenCommand_->text().trimmed())});
  status_->setText("The account signs in with the access token of its token command.");
}

}  // namespace ui
