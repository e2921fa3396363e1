#include "mailfilter/secrets/secret_vault.h"

namespace secrets {

bool SecretVault::Store(const std::string& account, SecretKind kind, const std::string& secret,
                        std::string* error) {
  if (keyring_ != nullptr) return keyring_->Store(account, kind, secret, error);
  if (kind == SecretKind::Password) {
    // The account file keeps a remembered password when no keyring runs, as it always did.
    if (error != nullptr) *error = "no keyring to keep the password in";
    return false;
  }
  if (list_ != nullptr && list_->SetSecret(account, SecretKindName(kind), secret)) return true;
  if (error != nullptr) *error = "the sign-in list cannot be written";
  return false;
}

std::optional<std::string> SecretVault::Lookup(const std::string& account, SecretKind kind) {
  if (keyring_ != nullptr) {
    std::string error;
    std::optional<std::string> found = keyring_->Lookup(account, kind, &error);
    if (found) return found;
  }
  // Tokens kept while no keyring ran are still good once one runs.
  if (kind != SecretKind::Password && list_ != nullptr)
    return list_->Secret(account, SecretKindName(kind));
  return std::nullopt;
}

void SecretVault::Clear(const std::string& account, SecretKind kind) {
  if (keyring_ != nullptr) keyring_->Clear(account, kind, nullptr);
  if (list_ != nullptr) list_->ClearSecret(account, SecretKindName(kind));
}

void SecretVault::ClearAccount(const std::string& account) {
  for (SecretKind kind : {SecretKind::Password, SecretKind::RefreshToken, SecretKind::AccessToken})
    Clear(account, kind);
}

}  // namespace secrets
