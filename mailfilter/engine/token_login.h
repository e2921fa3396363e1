// The login with an OAuth 2.0 access token, the same for every protocol: the SASL exchange
// (sasl_exchange.h) with a token from the account's source, and after a refusal one more
// with a renewed token; a second refusal is a refused login, as a refused password is.
// It speaks through a small port, so that it knows neither sessions nor sockets.
#pragma once

#include <string>
#include <string_view>

#include "mailfilter/engine/access_tokens.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/sasl_exchange.h"

namespace engine {

// What the login needs of the conversation it runs in.
class TokenLoginPort {
 public:
  virtual ~TokenLoginPort() = default;
  virtual bool Send(std::string_view bytes) = 0;  // false: the connection is gone
  virtual bool ReadLine(std::string* line) = 0;   // false: the connection is gone
  virtual void SetStatus(const std::string& text) = 0;
  virtual void EndAtOnce(const std::string& why) = 0;  // "Connection Error" and why
  virtual void EndLost() = 0;                          // after a failed Send or ReadLine
};

struct TokenLoginAccount {
  SaslProtocol protocol = SaslProtocol::Imap;
  SaslMechanism mechanism = SaslMechanism::XOAuth2;
  std::string accountName, host, userName;
  int port = 0;
  bool initialResponseAllowed = false;  // IMAP: the server announced SASL-IR
  AccessTokenSource* tokens = nullptr;
  std::string signInProblem;  // why the account cannot sign in at all
};

enum class TokenLoginResult { Ok, NoConnection, ServerBusy, Refused };

TokenLoginResult RunTokenLogin(const TokenLoginAccount& account, TokenLoginPort& port,
                               Person* person);

}  // namespace engine
