// A password the user asks the account page to remember: in the desktop keyring when a
// Secret Service runs (the account file then holds "*", as for a password not
// remembered), else in the account file as it always was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mailfilter/store/account_store.h"

namespace engine {

// What the account record's password field is to hold: "*" when the keyring took the
// password, else the password itself.
std::string RememberPassword(const std::string& installPath, char kind, const std::string& name,
                             const std::string& server, const std::string& userName,
                             const std::string& password);

// The password the keyring remembers for the account, if a keyring runs and has one.
std::optional<std::string> KeyringPassword(const std::string& installPath, char kind,
                                           const std::string& name, const std::string& server,
                                           const std::string& userName);

// The account is no longer to remember a password: the keyring's copy goes.
void ForgetKeyringPassword(const std::string& installPath, char kind, const std::string& name,
                           const std::string& server, const std::string& userName);

// Whether a desktop keyring runs for the install.
bool KeyringRuns(const std::string& installPath);

// Moves a password kept in the account file into the keyring: the keyring takes it, the
// record is written again with "*" and the old one marked deleted. The new record's offset,
// or nullopt (and *why) when nothing changed.
std::optional<int32_t> MovePasswordToKeyring(const std::string& installPath,
                                             const store::MailAccount& account, std::string* why);

}  // namespace engine
