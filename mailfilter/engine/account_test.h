// The account test of the account page: connect and log in without reading any mail.
#pragma once

#include <string>

#include "mailfilter/engine/session_config.h"
#include "mailfilter/store/filter_settings.h"

namespace engine {

// Tests an account of protocol with its greeting and login on its port from settings,
// with the connection security of settings. An empty password asks for credentials captioned with
// the server. After a login the mailbox is opened read-only (a server that refuses it gives
// MailboxRefused) and the protocol's closing command is sent as a courtesy. *statusText (when
// given) receives the status text. connect: empty means ConnectTcp.
LoginResult RunAccountTest(const Protocol& protocol, const std::string& server,
                           const std::string& userName, const std::string& password,
                           const store::FilterSettings& settings, Person& person,
                           const ConnectionFactory& connect, std::string* statusText = nullptr);

// The test itself for a configuration made by the caller (protocol, server, user name
// and the sign-in of config): connect, log in, open the mailbox read-only, say goodbye.
// RunAccountTest and the token account test build their configurations and call it.
LoginResult RunConfiguredAccountTest(SessionConfig config, Person& person,
                                     const ConnectionFactory& connect, std::string* statusText);

// The message box of a result: language ids with their built-in defaults.
struct AccountTestMessage {
  int textId;
  const char* text;
  int captionId;
  const char* caption;
  MessageIcon icon;
};
AccountTestMessage AccountTestMessageFor(LoginResult result);

}  // namespace engine
