// The key under which an account's secrets and sign-in settings are kept: its kind and the
// fields of its record that name the mailbox (account name, server, user name), not the
// password. Changing any of them makes a new account as far as the secrets go, so a
// refresh token or a password is never used for a server or a user it was not given for.
#pragma once

#include <string>

namespace secrets {

// kind: the letter the account file writes for the account's protocol (the engine's
// protocol table says which). "P|name|server|user".
std::string AccountKey(char kind, const std::string& accountName, const std::string& server,
                       const std::string& userName);

// From an engine account entry ("name|server|user|password", the kind character taken
// off); the password is left out.
std::string AccountKeyFromEntry(char kind, const std::string& entry);

// What the user calls the account: its name, else its server (never the user name alone).
std::string AccountDisplayName(const std::string& key);

}  // namespace secrets
