// A protocol client: the commands of one protocol over a Conversation, and the login
// flow every protocol shares (greeting, STARTTLS, credentials with the prompt, the
// refusals). The check session, the account test and the quarantine restore compose a
// client with their conversation; each protocol's client adds its own commands (select,
// fetch, store flags, expunge, append, quit).
#pragma once

#include "mailfilter/engine/conversation.h"
#include "mailfilter/engine/sasl_exchange.h"

namespace engine {

class ProtocolClient {
 public:
  explicit ProtocolClient(Conversation& conversation) : conversation_(conversation) {}
  virtual ~ProtocolClient() = default;
  ProtocolClient(const ProtocolClient&) = delete;
  ProtocolClient& operator=(const ProtocolClient&) = delete;

  // Greeting, STARTTLS when configured, then the credentials (the prompt asks for them
  // when none are configured, and again after a refused user name where the protocol
  // says which was refused).
  LoginResult LogIn();
  // After a login that checks no mail: the protocol's closing command, as a courtesy.
  virtual void Goodbye() = 0;
  // Whether the server opens the mailbox for reading without changing it: Ok,
  // MailboxRefused (the status says why) or NoConnection. POP3 opens its maildrop with the
  // login, so there it is Ok.
  virtual LoginResult OpenMailboxReadOnly() { return LoginResult::Ok; }

 protected:
  enum class Answer { Ok, Refused, Lost };  // Lost: the conversation has been ended
  enum class CredentialsAnswer {
    Accepted,
    Lost,
    UserRefused,  // the user name alone was refused: worth asking the person again
    NotNow,       // the server says "try again later", not "wrong password"
    Refused,
    Unusable,  // the values cannot be sent in this protocol
    NeedsTls,  // refused until the connection is secure
  };
  // Whether the server announced it takes no password in plain text (IMAP LOGINDISABLED,
  // RFC 3501 section 6.2.3); the password is then never sent.
  virtual bool LoginDisabled() const { return false; }
  // Whether a refusal of the credentials asks for TLS ("-ERR TLS required", "NO STARTTLS
  // required", "[PRIVACYREQUIRED]" of RFC 5530) on a connection that has none.
  bool RefusalAsksForTls(const std::string& refusal) const;
  // Reads the greeting; Refused when it is not the protocol's OK.
  virtual Answer ReadGreeting() = 0;
  // The protocol's STARTTLS command (the handshake follows it).
  virtual Answer AskForTls() = 0;
  // After the greeting and again after STARTTLS: what the server offers for the login,
  // where nothing has said so yet (IMAP CAPABILITY, RFC 3501 sections 6.1.1 and 6.2.1).
  virtual Answer LearnCapabilities() { return Answer::Ok; }
  virtual CredentialsAnswer SendCredentials() = 0;
  // After a refusal that ends the login (POP3 says Quit; IMAP leaves it).
  virtual void EndAfterRefusal() {}
  // The SASL command of the protocol for a token login (IMAP AUTHENTICATE, POP3 AUTH), and
  // whether the token may go with the command (IMAP: SASL-IR in the capabilities; POP3 within
  // its line limit, which the exchange checks).
  virtual SaslProtocol TokenProtocol() const = 0;
  virtual bool InitialResponseAllowed() const { return true; }
  // Whether the server offers mechanism for a token login (IMAP AUTH=...); the token is
  // not sent to a server that said it takes other mechanisms only.
  virtual bool MechanismOffered(SaslMechanism) const { return true; }

  Conversation& conversation_;

 private:
  LoginResult TokenLogIn();
};

}  // namespace engine
