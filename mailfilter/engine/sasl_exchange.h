// One SASL exchange with a bearer token: IMAP AUTHENTICATE (RFC 3501 6.2.2, SASL-IR RFC
// 4959) or POP3 AUTH (RFC 5034), driven line by line, knowing neither sockets nor
// sessions. The session sends Start()'s line, then feeds every reply line to OnLine()
// and sends what it returns until the exchange is done.
//
//   C: a1 AUTHENTICATE XOAUTH2 dXNlcj1...          (or "AUTH XOAUTH2 dXNlcj1..." in POP3)
//   S: a1 OK Logged in                              -> Ok
// A refused token:
//   S: + eyJzdGF0dXMiOiI0MDEiLC...                  the JSON status (sasl_mechanism.h)
//   C: (the mechanism's acknowledgement)
//   S: a1 NO [AUTHENTICATIONFAILED] ...             -> Refused, Challenge() says why
#pragma once

#include <optional>
#include <string>

#include "mailfilter/engine/sasl_mechanism.h"

namespace engine {

enum class SaslProtocol { Imap, Pop3 };

enum class SaslOutcome {
  Pending,     // send Reply() (when not empty) and feed the next line
  Ok,          // logged in
  Refused,     // the token (or the mechanism) was refused
  ServerBusy,  // the server refused for now ([UNAVAILABLE], [SYS/TEMP], [IN-USE])
  Broken,      // a reply that fits no step of the exchange
};

class SaslExchange {
 public:
  // imapTag: the tag of the AUTHENTICATE command (IMAP only). initialResponseAllowed:
  // the server announced SASL-IR (IMAP); POP3 always may, within its line limit.
  SaslExchange(SaslProtocol protocol, SaslMechanism mechanism, std::string initialResponse,
               std::string imapTag, bool initialResponseAllowed);

  // The command that opens the exchange, CR LF included. It carries the token when it
  // fits (a POP3 command line is at most 255 octets, RFC 5034 4); else the token follows
  // the server's empty challenge.
  std::string Start();
  SaslOutcome OnLine(const std::string& line);
  // What to send after Pending (CR LF included); empty when nothing.
  const std::string& Reply() const { return reply_; }
  // The server's error challenge, when it sent one.
  const std::optional<SaslErrorChallenge>& Challenge() const { return challenge_; }
  // The server's final line (for the status), never holding the token.
  const std::string& FinalLine() const { return finalLine_; }

 private:
  SaslOutcome Finish(const std::string& line);
  SaslProtocol protocol_;
  SaslMechanism mechanism_;
  std::string initialResponse_, tag_;
  bool initialResponseAllowed_;
  bool responseSent_ = false;
  bool acknowledged_ = false;
  std::string reply_;
  std::optional<SaslErrorChallenge> challenge_;
  std::string finalLine_;
};

// The Refused outcome's meaning for the session: whether a renewed token may help.
// insufficient_scope never does; every other refusal is worth one renewed token.
bool RenewedTokenMayHelp(const SaslExchange& exchange);

}  // namespace engine
