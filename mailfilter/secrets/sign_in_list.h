// "Sign-In List.jov" in the install folder: how each account signs in, which the account
// file has no room for, and the OAuth 2.0 providers' settings. An SQLite file, owner-only
// (it may hold a provider's client secret, and the tokens of accounts when no keyring
// runs), keyed by the account key (account_key.h): Prune drops what belongs to accounts
// that have been changed or deleted.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace secrets {

enum class SignInMethod {
  Password,     // the account file's password (or the keyring's, or the prompt), as before
  XOAuth2,      // an OAuth 2.0 access token through the XOAUTH2 mechanism
  OAuthBearer,  // the same through OAUTHBEARER (RFC 7628)
};
const char* SignInMethodName(SignInMethod method);  // "password", "xoauth2", "oauthbearer"
std::optional<SignInMethod> SignInMethodFromName(const std::string& name);

struct AccountSignIn {
  SignInMethod method = SignInMethod::Password;
  std::string provider;      // a provider's name (its settings are in the provider table)
  std::string tokenCommand;  // when set, the access token comes from it and not the provider
};

struct ProviderSettings {
  std::string name;
  std::string authorizationEndpoint, tokenEndpoint, scopes, clientId, clientSecret;
};

class SignInList {
 public:
  static constexpr const char* kFileName = "Sign-In List.jov";

  // Opens (creating it 0600 when missing, and making an existing one owner-only) the file
  // in installFolder; nullopt and *error when it cannot be opened.
  static std::optional<SignInList> Open(const std::string& installFolder, std::string* error);
  // Opens it only when it exists: accounts without one all sign in with passwords.
  static std::optional<SignInList> OpenExisting(const std::string& installFolder,
                                                std::string* error);
  SignInList(SignInList&& other) noexcept;
  SignInList& operator=(SignInList&& other) noexcept;
  ~SignInList();

  std::optional<AccountSignIn> Account(const std::string& accountKey);
  bool SetAccount(const std::string& accountKey, const AccountSignIn& signIn);
  bool RemoveAccount(const std::string& accountKey);

  std::optional<ProviderSettings> Provider(const std::string& name);
  bool SetProvider(const ProviderSettings& settings);

  // Tokens kept here only when no keyring runs (the file is owner-only).
  std::optional<std::string> Secret(const std::string& accountKey, const std::string& kind);
  bool SetSecret(const std::string& accountKey, const std::string& kind, const std::string& value);
  bool ClearSecret(const std::string& accountKey, const std::string& kind);

  // Drops the rows of every account whose key is not in live; the dropped keys.
  std::vector<std::string> Prune(const std::vector<std::string>& live);
  const std::string& Error() const { return error_; }

 private:
  SignInList() = default;
  bool Exec(const char* sql);
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace secrets
