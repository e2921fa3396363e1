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

}  // namespace engine
