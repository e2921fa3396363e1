#include "mailfilter/engine/account_secrets.h"

#include <algorithm>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/secrets/account_key.h"

namespace engine {
namespace {

// The password field of an engine account line: everything after the third "|".
std::string PasswordField(const std::string& entry) {
  size_t at = 0;
  for (int bars = 0; bars < 3; ++bars) {
    at = entry.find('|', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return entry.substr(at);
}

SaslMechanism MechanismOf(secrets::SignInMethod method) {
  switch (method) {
    case secrets::SignInMethod::XOAuth2:
      return SaslMechanism::XOAuth2;
    case secrets::SignInMethod::OAuthBearer:
      return SaslMechanism::OAuthBearer;
    case secrets::SignInMethod::Password:
      break;
  }
  return SaslMechanism::Password;
}

// A token source that keeps the keyring and the sign-in list it works on open.
class HoldingSource : public AccessTokenSource {
 public:
  HoldingSource(std::shared_ptr<AccountSecrets> owner, std::unique_ptr<AccessTokenSource> inner)
      : owner_(std::move(owner)), inner_(std::move(inner)) {}
  TokenFetch Fetch(bool renew) override { return inner_->Fetch(renew); }

 private:
  std::shared_ptr<AccountSecrets> owner_;
  std::unique_ptr<AccessTokenSource> inner_;
};

}  // namespace

std::shared_ptr<AccountSecrets> AccountSecrets::Open(const std::string& installFolder,
                                                     bool createList) {
  std::shared_ptr<AccountSecrets> s(new AccountSecrets);
  s->installFolder_ = installFolder;
  std::string error;
  s->list_ = createList ? secrets::SignInList::Open(installFolder, &error)
                        : secrets::SignInList::OpenExisting(installFolder, &error);
  s->vault_ = secrets::SecretVault(nullptr, s->list_ ? &*s->list_ : nullptr);
  return s;
}

secrets::Keyring* AccountSecrets::Keyring() {
  std::call_once(keyringOpened_, [this] {
    keyring_ = secrets::OpenSecretServiceKeyring(installFolder_, &keyringProblem_);
    vault_ = secrets::SecretVault(keyring_.get(), list_ ? &*list_ : nullptr);
  });
  return keyring_.get();
}

AccountSignInState AccountSecrets::ForAccount(char kind, const std::string& entry) {
  AccountSignInState state;
  state.key = secrets::AccountKeyFromEntry(ProtocolForLetter(kind).fileLetter, entry);
  std::optional<secrets::AccountSignIn> signIn;
  if (list_) signIn = list_->Account(state.key);
  if (signIn && signIn->method != secrets::SignInMethod::Password) {
    state.mechanism = MechanismOf(signIn->method);
    std::optional<signin::OAuthProvider> provider;
    if (signIn->tokenCommand.empty()) {
      provider = ResolveProvider(*list_, signIn->provider);
      if (!provider) {
        state.problem = "the sign-in provider \"" + signIn->provider + "\" is not known";
        return state;
      }
    }
    Keyring();  // before the source, whose thread then finds the vault as it stays
    state.tokens = std::make_shared<HoldingSource>(
        shared_from_this(),
        MakeAccessTokenSource(state.key, *signIn, provider.value_or(signin::OAuthProvider{}),
                              &vault_));
    return state;
  }
  std::string password = PasswordField(entry);
  // "*" is the record of a password not remembered: the keyring may hold it.
  if ((password.empty() || password == "*") && Keyring())
    state.keyringPassword = vault_.Lookup(state.key, secrets::SecretKind::Password);
  return state;
}

void AccountSecrets::PruneSignIns(const std::vector<std::string>& live) {
  if (list_) list_->Prune(live);
}

void AccountSecrets::PruneKeyring(const std::vector<std::string>& live) {
  secrets::Keyring* keyring = Keyring();
  if (!keyring) return;
  std::string error;
  for (const std::string& key : keyring->Accounts(&error))
    if (std::find(live.begin(), live.end(), key) == live.end()) vault_.ClearAccount(key);
}

void ApplySignIn(const AccountSignInState& state, SessionConfig* config) {
  config->mechanism = state.mechanism;
  config->tokens = state.tokens;
  config->signInProblem = state.problem;
  if (config->password.empty() && state.keyringPassword) config->password = *state.keyringPassword;
}

std::vector<std::string> LiveAccountKeys(const std::vector<store::EngineAccountLine>& lines) {
  std::vector<std::string> keys;
  for (const store::EngineAccountLine& line : lines)
    keys.push_back(secrets::AccountKeyFromEntry(ProtocolForLetter(line.protocolLetter).fileLetter,
                                                line.fields));
  return keys;
}

}  // namespace engine
