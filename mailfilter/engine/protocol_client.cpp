#include "mailfilter/engine/protocol_client.h"

#include <cctype>

#include "mailfilter/engine/token_login.h"

namespace engine {
namespace {

constexpr const char* kLoginFailedText =
    "Can't login at this time\r\nServer refuses connection or invalid password";
constexpr const char* kLoginFailedCaption = "Login Faild";
constexpr const char* kRefusedStatus = "Faild due to incorrect user name or password";
constexpr const char* kNeedsTlsStatus =
    "The server requires a secure connection: choose STARTTLS or TLS as the account's "
    "connection security";
constexpr const char* kNoPasswordLoginStatus =
    "The server takes no password login on this connection (LOGINDISABLED)";

}  // namespace

bool ProtocolClient::RefusalAsksForTls(const std::string& refusal) const {
  if (conversation_.Config().security != ConnectionSecurity::Plain) return false;
  std::string upper = refusal;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const char* word : {"PRIVACYREQUIRED", "TLS", "SSL", "ENCRYPT", "SECURE", "UNDER A LAYER"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

LoginResult ProtocolClient::LogIn() {
  Conversation& c = conversation_;
  std::lock_guard lock(c.ExchangeMutex());
  const Answer greeting = ReadGreeting();
  if (greeting == Answer::Lost) return LoginResult::NoConnection;
  if (greeting == Answer::Refused) {
    c.SetStatus("Server is busy");
    return LoginResult::ServerBusy;
  }
  c.SetActive(true);
  if (LearnCapabilities() == Answer::Lost) return LoginResult::NoConnection;
  if (c.Config().security == ConnectionSecurity::StartTls) {
    // After the greeting and before any credential (RFC 2595 section 4, RFC 3501
    // section 6.2.1); the server sends no new greeting after the handshake, and what it
    // offers for the login is asked again.
    const Answer tls = AskForTls();
    if (tls == Answer::Lost) return LoginResult::NoConnection;
    if (tls == Answer::Refused) {
      c.EndAtOnce("server does not offer STARTTLS");
      return LoginResult::NoConnection;
    }
    if (!c.UpgradeToTls()) return LoginResult::NoConnection;
  }
  if (LearnCapabilities() == Answer::Lost) return LoginResult::NoConnection;
  if (c.Config().mechanism != SaslMechanism::Password) {
    if (!MechanismOffered(c.Config().mechanism)) {
      c.SetStatus(std::string("Sign-in failed\nthe server does not offer ") +
                  SaslMechanismName(c.Config().mechanism) + " sign-in");
      EndAfterRefusal();
      return LoginResult::Refused;
    }
    LoginResult result = TokenLogIn();
    if (result == LoginResult::Refused || result == LoginResult::ServerBusy) EndAfterRefusal();
    return result;
  }
  // LOGINDISABLED forbids LOGIN whatever the connection (RFC 3501 section 6.2.3), so the
  // person is not even asked for a password; on a plain one the status says what to
  // choose instead.
  if (LoginDisabled()) {
    const bool plain = c.Config().security == ConnectionSecurity::Plain;
    c.SetStatus(plain ? kNeedsTlsStatus : kNoPasswordLoginStatus);
    EndAfterRefusal();
    return plain ? LoginResult::NeedsSecureConnection : LoginResult::Refused;
  }
  if (c.Password().empty() && !c.AskCredentials()) {
    c.SetStatus("Password is not given, can't continue");
    return LoginResult::NoPassword;
  }
  for (bool first = true;; first = false) {
    if (!first && !c.AskCredentials()) {
      c.SetStatus(kRefusedStatus);
      return LoginResult::Refused;
    }
    switch (SendCredentials()) {
      case CredentialsAnswer::Accepted:
        return LoginResult::Ok;
      case CredentialsAnswer::Lost:
        return LoginResult::NoConnection;
      case CredentialsAnswer::UserRefused:
        continue;
      case CredentialsAnswer::Unusable:
        c.SetStatus("User name or password holds a line break, can't continue");
        return LoginResult::Refused;
      case CredentialsAnswer::NotNow:
        // The password may well be right: the server only says "not now" (RFC 3206,
        // RFC 5530), e.g. while another client holds the mailbox. No box, and the next
        // check tries again.
        c.SetStatus("Server refuses connection at current time, try again later");
        EndAfterRefusal();
        return LoginResult::ServerBusy;
      case CredentialsAnswer::NeedsTls:
        c.SetStatus(kNeedsTlsStatus);
        EndAfterRefusal();
        return LoginResult::NeedsSecureConnection;
      case CredentialsAnswer::Refused:
        if (Person* person = c.PersonAtScreen())
          person->ShowMessage(kLoginFailedText, kLoginFailedCaption, MessageIcon::Error);
        c.SetStatus(kRefusedStatus);
        EndAfterRefusal();
        return LoginResult::Refused;
    }
  }
}

// The token login (token_login.h) through the conversation.
LoginResult ProtocolClient::TokenLogIn() {
  class Port : public TokenLoginPort {
   public:
    explicit Port(Conversation& c) : c_(c) {}
    bool Send(std::string_view bytes) override { return c_.Send(bytes); }
    bool ReadLine(std::string* line) override {
      return c_.ReadLine(line) == Conversation::Wire::Ok;
    }
    void SetStatus(const std::string& text) override { c_.SetStatus(text); }
    void EndAtOnce(const std::string& why) override { c_.EndAtOnce(why); }
    void EndLost() override { c_.EndAtOnce(c_.LostWhy()); }

   private:
    Conversation& c_;
  } port(conversation_);
  const SessionConfig& config = conversation_.Config();
  TokenLoginAccount account{
      TokenProtocol(),     config.mechanism, config.accountName,       config.host,
      config.userName,     config.port,      InitialResponseAllowed(), config.tokens.get(),
      config.signInProblem};
  switch (RunTokenLogin(account, port, conversation_.PersonAtScreen())) {
    case TokenLoginResult::Ok:
      return LoginResult::Ok;
    case TokenLoginResult::NoConnection:
      return LoginResult::NoConnection;
    case TokenLoginResult::ServerBusy:
      return LoginResult::ServerBusy;
    case TokenLoginResult::Refused:
      break;
  }
  return LoginResult::Refused;
}

}  // namespace engine
