#include "mailfilter/engine/remembered_password.h"

#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/secrets/account_key.h"

namespace engine {

std::string RememberPassword(const std::string& installPath, char kind, const std::string& name,
                             const std::string& server, const std::string& userName,
                             const std::string& password) {
  if (password.empty()) return password;
  std::shared_ptr<AccountSecrets> secrets = AccountSecrets::Open(installPath);
  if (!secrets->HasKeyring()) return password;
  std::string error;
  // A keyring that refuses (locked, cancelled) leaves the password where it always was.
  if (!secrets->Vault().Store(secrets::AccountKey(kind, name, server, userName),
                              secrets::SecretKind::Password, password, &error))
    return password;
  return "*";
}

std::optional<std::string> KeyringPassword(const std::string& installPath, char kind,
                                           const std::string& name, const std::string& server,
                                           const std::string& userName) {
  std::shared_ptr<AccountSecrets> secrets = AccountSecrets::Open(installPath);
  if (!secrets->HasKeyring()) return std::nullopt;
  return secrets->Vault().Lookup(secrets::AccountKey(kind, name, server, userName),
                                 secrets::SecretKind::Password);
}

void ForgetKeyringPassword(const std::string& installPath, char kind, const std::string& name,
                           const std::string& server, const std::string& userName) {
  std::shared_ptr<AccountSecrets> secrets = AccountSecrets::Open(installPath);
  if (secrets->HasKeyring())
    secrets->Vault().Clear(secrets::AccountKey(kind, name, server, userName),
                           secrets::SecretKind::Password);
}

bool KeyringRuns(const std::string& installPath) {
  return AccountSecrets::Open(installPath)->HasKeyring();
}

std::optional<int32_t> MovePasswordToKeyring(const std::string& installPath,
                                             const store::MailAccount& account, std::string* why) {
  std::shared_ptr<AccountSecrets> secrets = AccountSecrets::Open(installPath);
  if (!secrets->HasKeyring()) {
    *why = secrets->KeyringProblem();
    return std::nullopt;
  }
  if (account.password.empty() || account.password == "*") {
    *why = "the account file holds no password for the account";
    return std::nullopt;
  }
  const std::string key =
      secrets::AccountKey(account.protocolLetter, account.name, account.server, account.userName);
  if (!secrets->Vault().Store(key, secrets::SecretKind::Password, account.password, why))
    return std::nullopt;
  // The key stays the same, so the keyring's password belongs to the rewritten record. It
  // is written before the old one is marked, so a failed write leaves the account as it was.
  store::AccountStore accounts(installPath);
  store::MailAccount rewritten = account;
  rewritten.password.assign(1, '*');
  if (accounts.Append(rewritten) != store::AppendResult::Ok) {
    *why = "the account file could not be written";
    return std::nullopt;
  }
  accounts.MarkDeleted(account.offset);
  std::vector<store::AccountRow> rows = accounts.List();
  if (rows.empty()) return std::nullopt;
  return rows.back().offset;
}

}  // namespace engine
