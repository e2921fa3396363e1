#include "mailfilter/engine/session_failure.h"

namespace engine {
namespace {

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

SessionFailure ClassifyFailure(const std::string& status) {
  // The texts are the sessions' own (pop3_session.cpp, imap_session.cpp, tls_context.cpp).
  if (Has(status, "incorrect user name or password") || Has(status, "Password is not given") ||
      Has(status, "User name or password holds a line break") ||
      // The token login's (token_login.cpp): the account must sign in again.
      Has(status, "Sign-in needed") || Has(status, "Sign-in failed"))
    return SessionFailure::Login;
  if (Has(status, "certificate")) return SessionFailure::Certificate;
  if (Has(status, "Connection Error") || Has(status, "Server is busy") ||
      Has(status, "Server refuses connection at current time"))
    return SessionFailure::Connection;
  return SessionFailure::Protocol;
}

const char* FailureName(SessionFailure failure) {
  switch (failure) {
    case SessionFailure::None:
      return "none";
    case SessionFailure::Connection:
      return "connection failed";
    case SessionFailure::Login:
      return "login refused";
    case SessionFailure::Certificate:
      return "certificate refused";
    case SessionFailure::Protocol:
      return "protocol error";
  }
  return "failed";
}

}  // namespace engine
