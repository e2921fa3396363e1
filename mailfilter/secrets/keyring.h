// The desktop keyring: secrets of an account kept by the Secret Service (libsecret), as
// items of our own schema with the account key and the kind of secret as attributes.
//
// Only where a Secret Service runs: Open() reports when none does (no session bus, or no
// service on it), and the callers then keep to the account file as before.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace secrets {

enum class SecretKind {
  Password,      // a password the user asked to remember
  RefreshToken,  // an OAuth 2.0 refresh token
  AccessToken,   // the current access token, "<expiry seconds> <token>"
};
const char* SecretKindName(SecretKind kind);

class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual bool Store(const std::string& account, SecretKind kind, const std::string& secret,
                     std::string* error) = 0;
  // nullopt when there is none (or on error, *error then set).
  virtual std::optional<std::string> Lookup(const std::string& account, SecretKind kind,
                                            std::string* error) = 0;
  virtual bool Clear(const std::string& account, SecretKind kind, std::string* error) = 0;
  // Every account key that has an item of ours.
  virtual std::vector<std::string> Accounts(std::string* error) = 0;
};

// The Secret Service of the session; nullptr and *why ("no Secret Service is running: ...",
// or "the keyring library is missing: ..." where libsecret is not installed) when there is
// none. scope (the install folder) is kept with every item, so that two
// installs of one user never see or drop each other's secrets.
std::unique_ptr<Keyring> OpenSecretServiceKeyring(const std::string& scope, std::string* why);

}  // namespace secrets
