#include "mailfilter/engine/account_test.h"

#include "mailfilter/engine/session_factory.h"

namespace engine {

int RunAccountTest(const Protocol& protocol, const std::string& server, const std::string& userName,
                   const std::string& password, const store::FilterSettings& settings,
                   Person& person, const ConnectionFactory& connect, std::string* statusText) {
  SessionConfig config;
  config.protocol = &protocol;
  config.host = server;
  config.userName = userName;
  config.password = password;
  ApplySettings(config, settings);
  SessionServices services;
  services.person = &person;
  services.connect = connect;

  auto session = MakeSession(std::move(config), std::move(services));
  int result = kTestNoConnection;
  if (session->Connect()) {
    result = session->Login();
    if (result == kLoginOk) session->SayGoodbye();
  }
  if (statusText) *statusText = session->Status();
  return result;
}

AccountTestMessage AccountTestMessageFor(int result) {
  switch (result) {
    case kTestNoConnection:
      return {17030, "Can't connect to the server at this time, try again later", 17035, "Falid",
              MessageIcon::Error};
    case kTestServerBusy:
      return {17031, "Server is busy", 17035, "Falid", MessageIcon::Error};
    case kTestNoPassword:
      return {17032, "Password is not given", 17035, "Falid", MessageIcon::Error};
    case kTestRefused:
      return {17033, "Incorrect user name or password", 17035, "Falid", MessageIcon::Error};
    default:
      return {17034, "Account settings have been tested successfully", 17036, "Falid",
              MessageIcon::Information};
  }
}

}  // namespace engine
