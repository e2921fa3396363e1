// Where an account's secrets go: the desktop keyring when a Secret Service runs; without
// one, tokens go to the owner-only sign-in list and passwords stay where they have always
// been (the account file, or nowhere when not remembered).
#pragma once

#include <optional>
#include <string>

#include "mailfilter/secrets/keyring.h"
#include "mailfilter/secrets/sign_in_list.h"

namespace secrets {

class SecretVault {
 public:
  // Either may be nullptr: no keyring, or no sign-in list (then tokens cannot be kept).
  SecretVault(Keyring* keyring, SignInList* list) : keyring_(keyring), list_(list) {}

  bool HasKeyring() const { return keyring_ != nullptr; }
  // false (and *error) when there is nowhere to keep it.
  bool Store(const std::string& account, SecretKind kind, const std::string& secret,
             std::string* error);
  std::optional<std::string> Lookup(const std::string& account, SecretKind kind);
  void Clear(const std::string& account, SecretKind kind);
  // Everything of the account, in both places (a deleted or changed account).
  void ClearAccount(const std::string& account);

 private:
  Keyring* keyring_;
  SignInList* list_;
};

}  // namespace secrets
