#include "mailfilter/engine/token_login.h"

#include <algorithm>

namespace engine {
namespace {

constexpr const char* kLoginFailedText =
    "Can't login at this time\r\nServer refuses connection or invalid password";
constexpr const char* kLoginFailedCaption = "Login Faild";
// The tags of the first try and of the try with a renewed token; neither is used by any
// other command of the sessions.
constexpr const char* kTags[] = {"a001", "a011"};

// The account as the user knows it, for "sign in again" advice.
std::string SignInAdvice(const TokenLoginAccount& account) {
  const std::string& name = account.accountName.empty() ? account.host : account.accountName;
  return "Sign in again: mailfilter sign-in \"" + name + "\"";
}

// One exchange to its end: Ok, Refused, ServerBusy or Broken; Pending when the connection
// went away (EndLost has been called).
SaslOutcome Exchange(SaslExchange& exchange, TokenLoginPort& port) {
  std::string send = exchange.Start();
  SaslOutcome outcome = SaslOutcome::Pending;
  while (outcome == SaslOutcome::Pending) {
    std::string line;
    if ((!send.empty() && !port.Send(send)) || !port.ReadLine(&line)) {
      port.EndLost();
      return SaslOutcome::Pending;
    }
    outcome = exchange.OnLine(line);
    send = exchange.Reply();
  }
  return outcome;
}

}  // namespace

TokenLoginResult RunTokenLogin(const TokenLoginAccount& account, TokenLoginPort& port,
                               Person* person) {
  if (!account.signInProblem.empty() || account.tokens == nullptr) {
    port.SetStatus("Sign-in failed\n" + (account.signInProblem.empty()
                                             ? std::string("the account has no sign-in")
                                             : account.signInProblem));
    return TokenLoginResult::Refused;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    TokenFetch fetch = account.tokens->Fetch(attempt > 0);
    if (fetch.outcome == TokenFetch::SignInAgain) {
      port.SetStatus("Sign-in needed\n" + fetch.problem + ". " + SignInAdvice(account));
      return TokenLoginResult::Refused;
    }
    if (fetch.outcome != TokenFetch::Ok) {
      // The provider (or the token command) failed, not the mailbox: try at the next check.
      port.SetStatus("Server refuses connection at current time, try again later\n" +
                     fetch.problem);
      return TokenLoginResult::ServerBusy;
    }
    SaslExchange exchange(account.protocol, account.mechanism,
                          SaslInitialResponse(account.mechanism, account.userName, fetch.token,
                                              account.host, account.port),
                          kTags[attempt], account.initialResponseAllowed);
    std::fill(fetch.token.begin(), fetch.token.end(), '\0');
    switch (Exchange(exchange, port)) {
      case SaslOutcome::Ok:
        return TokenLoginResult::Ok;
      case SaslOutcome::Pending:
        return TokenLoginResult::NoConnection;
      case SaslOutcome::ServerBusy:
        port.SetStatus("Server refuses connection at current time, try again later");
        return TokenLoginResult::ServerBusy;
      case SaslOutcome::Broken:
        port.EndAtOnce("unexpected reply to the sign-in");
        return TokenLoginResult::NoConnection;
      case SaslOutcome::Refused:
        break;
    }
    // An expired or revoked token is worth one renewed try; a token that can never open
    // the mailbox (insufficient_scope) is not.
    if (attempt == 0 && RenewedTokenMayHelp(exchange)) continue;
    if (person != nullptr)
      person->ShowMessage(kLoginFailedText, kLoginFailedCaption, MessageIcon::Error);
    std::string why = exchange.Challenge() && !exchange.Challenge()->status.empty()
                          ? " (" + exchange.Challenge()->status + ")"
                          : "";
    port.SetStatus(
        "Faild due to incorrect user name or password\nthe server refused the access token" + why +
        ". " + SignInAdvice(account));
    return TokenLoginResult::Refused;
  }
  return TokenLoginResult::Refused;
}

}  // namespace engine
