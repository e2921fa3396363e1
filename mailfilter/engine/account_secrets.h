// How each account of one install signs in, for a check cycle, an account test or a
// command: the keyring (when a Secret Service runs) and the sign-in list, opened once. The
// keyring is asked for the first time something needs it (an account whose password or
// tokens it may keep): a check of accounts with their passwords in the account file loads
// no keyring library and talks to no Secret Service.
//
//   auto secrets = AccountSecrets::Open(app.installPath);
//   AccountSignInState state = secrets->ForAccount(line.protocolLetter, line.fields);
//   // state.mechanism, state.tokens: how the session logs in
//   // state.keyringPassword: the password to use before the prompt is shown
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/access_tokens.h"
#include "mailfilter/engine/sasl_mechanism.h"
#include "mailfilter/engine/session_config.h"
#include "mailfilter/secrets/keyring.h"
#include "mailfilter/secrets/secret_vault.h"
#include "mailfilter/secrets/sign_in_list.h"
#include "mailfilter/store/account_store.h"

namespace engine {

struct AccountSignInState {
  std::string key;  // the account key (secrets/account_key.h)
  SaslMechanism mechanism = SaslMechanism::Password;
  std::shared_ptr<AccessTokenSource> tokens;  // for the token mechanisms
  // A password the keyring remembers for an account whose record holds none.
  std::optional<std::string> keyringPassword;
  // Why a token account cannot sign in at all (an unknown provider): shown as its status.
  std::string problem;
};

class AccountSecrets : public std::enable_shared_from_this<AccountSecrets> {
 public:
  // Opens the sign-in list when the install has one. createList: make it when missing (a
  // sign-in is about to write it). The token sources it hands out keep it alive, so a
  // session may outlast the cycle that opened it.
  static std::shared_ptr<AccountSecrets> Open(const std::string& installFolder,
                                              bool createList = false);

  // These probe the Secret Service the first time (KeyringProblem() says why there is
  // none), from whichever thread asks first.
  bool HasKeyring() { return Keyring() != nullptr; }
  const std::string& KeyringProblem() {
    Keyring();
    return keyringProblem_;
  }
  secrets::SecretVault& Vault() {
    Keyring();
    return vault_;
  }
  secrets::SignInList* List() { return list_ ? &*list_ : nullptr; }

  // kind: the account file's letter of the protocol; entry the engine account line
  // ("name|server|user|password").
  AccountSignInState ForAccount(char kind, const std::string& entry);

  // Drops the sign-ins and secrets of every account whose key is not in live (accounts
  // deleted or changed in the account file), in the list and in the keyring.
  void Prune(const std::vector<std::string>& live) {
    PruneSignIns(live);
    PruneKeyring(live);
  }
  // The two halves: the list's (a local file), and the keyring's (the Secret Service,
  // which a check asks after its sessions have started).
  void PruneSignIns(const std::vector<std::string>& live);
  void PruneKeyring(const std::vector<std::string>& live);

 private:
  AccountSecrets() : vault_(nullptr, nullptr) {}
  secrets::Keyring* Keyring();

  std::string installFolder_;
  std::once_flag keyringOpened_;
  std::unique_ptr<secrets::Keyring> keyring_;
  std::string keyringProblem_;
  std::optional<secrets::SignInList> list_;
  secrets::SecretVault vault_;
};

// Lays an account's sign-in over its session configuration: the mechanism and tokens,
// or the keyring's password where the account file holds none (asked before the prompt).
void ApplySignIn(const AccountSignInState& state, SessionConfig* config);

// The account key of every live account of the account file.
std::vector<std::string> LiveAccountKeys(const std::vector<store::EngineAccountLine>& lines);

}  // namespace engine
