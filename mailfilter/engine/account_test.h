// The account test of the account page: connect and log in without reading any mail.
#pragma once

#include <string>

#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/store/filter_settings.h"

namespace engine {

// The test result, as the page and `mailfilter test-account` show it.
enum AccountTestResult : int {
  kTestNoConnection = 0,
  kTestServerBusy = -1,
  kTestNoPassword = -2,
  kTestRefused = -3,
  kTestLoggedIn = 1,
};

// Tests an account of protocol with its greeting and login on its port from settings,
// with the connection security of settings. An empty password asks for credentials captioned with
// the server. After a login the protocol's closing command is sent as a courtesy. *statusText (when
// given) receives the login's status text. connect: empty means ConnectTcp.
int RunAccountTest(const Protocol& protocol, const std::string& server, const std::string& userName,
                   const std::string& password, const store::FilterSettings& settings,
                   Person& person, const ConnectionFactory& connect,
                   std::string* statusText = nullptr);

// The message box of a result: language ids with their built-in defaults.
struct AccountTestMessage {
  int textId;
  const char* text;
  int captionId;
  const char* caption;
  MessageIcon icon;
};
AccountTestMessage AccountTestMessageFor(int result);

}  // namespace engine
