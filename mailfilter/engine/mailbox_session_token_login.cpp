// MailboxSession::TokenLogin: signing in with an OAuth 2.0 access token.
#include "mailfilter/engine/mailbox_session.h"

namespace engine {
namespace {

constexpr const char* kLoginFailedText =
    "Can't login at this time\r\nServer refuses connection or invalid password";
constexpr const char* kLoginFailedCaption = "Login Faild";
// The tags of the first try and of the try with a renewed token; neither is used by any
// other command of the session.
constexpr const char* kTags[] = {"a001", "a011"};

// The account as the user knows it, for "run sign-in again" advice.
std::string SignInAdvice(const SessionConfig& config) {
  const std::string& name = config.accountName.empty() ? config.host : config.accountName;
  return "Sign in again: mailfilter sign-in \"" + name + "\"";
}

}  // namespace

int MailboxSession::TokenLogin(SaslProtocol protocol, bool initialResponseAllowed) {
  if (!config_.signInProblem.empty() || !config_.tokens) {
    SetStatus("Sign-in failed\n" + (config_.signInProblem.empty()
                                        ? std::string("the account has no sign-in")
                                        : config_.signInProblem));
    return kLoginRefused;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    TokenFetch fetch = config_.tokens->Fetch(attempt > 0);
    if (fetch.outcome == TokenFetch::SignInAgain) {
      SetStatus("Sign-in needed\n" + fetch.problem + ". " + SignInAdvice(config_));
      return kLoginRefused;
    }
    if (fetch.outcome != TokenFetch::Ok) {
      // The provider (or the token command) failed, not the mailbox: try at the next check.
      SetStatus("Server refuses connection at current time, try again later\n" + fetch.problem);
      return kLoginServerBusy;
    }
    SaslExchange exchange(protocol, config_.mechanism,
                          SaslInitialResponse(config_.mechanism, config_.userName, fetch.token,
                                              config_.host, config_.port),
                          kTags[attempt], initialResponseAllowed);
    std::fill(fetch.token.begin(), fetch.token.end(), '\0');
    SaslOutcome outcome = SaslOutcome::Pending;
    std::string send = exchange.Start();
    while (outcome == SaslOutcome::Pending) {
      std::string line;
      if ((!send.empty() && !Send(send)) || ReadLine(&line) != Wire::Ok) {
        EndAtOnce(LostWhy());
        return kLoginNoConnection;
      }
      outcome = exchange.OnLine(line);
      send = exchange.Reply();
    }
    switch (outcome) {
      case SaslOutcome::Ok:
        return kLoginOk;
      case SaslOutcome::ServerBusy:
        SetStatus("Server refuses connection at current time, try again later");
        return kLoginServerBusy;
      case SaslOutcome::Broken:
        EndAtOnce("unexpected reply to the sign-in");
        return kLoginNoConnection;
      default:
        break;
    }
    // Refused: an expired or revoked token is worth one renewed try; a token that can
    // never open the mailbox (insufficient_scope) is not.
    if (attempt == 0 && RenewedTokenMayHelp(exchange)) continue;
    if (services_.person)
      services_.person->ShowMessage(kLoginFailedText, kLoginFailedCaption, MessageIcon::Error);
    std::string why = exchange.Challenge() && !exchange.Challenge()->status.empty()
                          ? " (" + exchange.Challenge()->status + ")"
                          : "";
    SetStatus("Faild due to incorrect user name or password\nthe server refused the access token" +
              why + ". " + SignInAdvice(config_));
    return kLoginRefused;
  }
  return kLoginRefused;
}

}  // namespace engine
