#include "mailfilter/engine/account_test.h"

#include "mailfilter/engine/conversation.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/protocol_client.h"
#include "mailfilter/engine/session_factory.h"

namespace engine {

LoginResult RunAccountTest(const Protocol& protocol, const std::string& server,
                           const std::string& userName, const std::string& password,
                           const store::FilterSettings& settings, Person& person,
                           const ConnectionFactory& connect, std::string* statusText) {
  SessionConfig config;
  config.protocol = &protocol;
  config.host = server;
  config.userName = userName;
  config.password = password;
  ApplySettings(config, settings);
  return RunConfiguredAccountTest(std::move(config), person, connect, statusText);
}

LoginResult RunConfiguredAccountTest(SessionConfig config, Person& person,
                                     const ConnectionFactory& connect, std::string* statusText) {
  const Protocol& protocol = *config.protocol;
  SessionServices services;
  services.person = &person;
  services.connect = connect;

  Conversation conversation(std::move(config), std::move(services));
  std::unique_ptr<ProtocolClient> client = protocol.makeClient(conversation);
  LoginResult result = LoginResult::NoConnection;
  if (conversation.Connect()) {
    result = client->LogIn();
    // A user the server has no mailbox for logs in and still cannot be filtered.
    if (result == LoginResult::Ok) result = client->OpenMailboxReadOnly();
    if (result == LoginResult::Ok || result == LoginResult::MailboxRefused) client->Goodbye();
  }
  if (statusText) *statusText = conversation.Status();
  return result;
}

AccountTestMessage AccountTestMessageFor(LoginResult result) {
  switch (result) {
    case LoginResult::NoConnection:
      return {17030, "Can't connect to the server at this time, try again later", 17035, "Falid",
              MessageIcon::Error};
    case LoginResult::ServerBusy:
      return {17031, "Server is busy", 17035, "Falid", MessageIcon::Error};
    case LoginResult::NoPassword:
      return {17032, "Password is not given", 17035, "Falid", MessageIcon::Error};
    case LoginResult::Refused:
      return {17033, "Incorrect user name or password", 17035, "Falid", MessageIcon::Error};
    case LoginResult::NeedsSecureConnection:
      return {17037,
              "The server requires a secure connection: choose STARTTLS or TLS as the "
              "connection security",
              17035, "Falid", MessageIcon::Error};
    case LoginResult::MailboxRefused:
      return {17038, "The server does not open the mailbox (INBOX) of this user", 17035, "Falid",
              MessageIcon::Error};
    case LoginResult::Ok:
      break;
  }
  return {17034, "Account settings have been tested successfully", 17036, "Falid",
          MessageIcon::Information};
}

}  // namespace engine
