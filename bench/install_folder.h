// An install folder for `mailfilter check` as the installer and a user leave it: made by
// `mailfilter setup`, one mailbox account, level Normal, new senders added to the friend
// list, 500 spam words, a few malicious extensions, a friend list and a blocked list.
#pragma once

#include <string>

namespace bench {

struct AccountSpec {
  char kind = 'P';  // the account file's letter: 'P' POP3, 'I' IMAP
  std::string user, password;
  int pop3Port = 110, imapPort = 143;
  bool decodedReading = true;  // false: Settings.ini key 10013 = 0, the literal rules alone
};

// The registry of this process (VANTREL_REGISTRY) then names folder as "Path"; false
// with *error when setup fails.
bool MakeInstallFolder(const std::string& mailfilter, const std::string& folder,
                       const AccountSpec& account, std::string* error);

}  // namespace bench
