// The SASL mechanisms a mailbox can log in with, beside the plain USER/PASS and LOGIN of the
// sessions: the bearer-token mechanisms XOAUTH2 (the mail providers' own) and OAUTHBEARER
// (RFC 7628). Both send one initial response holding the user name and the access token,
// and a server that refuses the token answers with a continuation holding a JSON status.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class SaslMechanism {
  Password,     // the sessions' USER/PASS (POP3) and LOGIN (IMAP), as before
  XOAuth2,      // "user=" U ^A "auth=Bearer " T ^A ^A
  OAuthBearer,  // RFC 7628: GS2 header, host, port, auth, each ended by ^A, then ^A
};

// "XOAUTH2", "OAUTHBEARER", or "" for Password: the name sent in AUTHENTICATE / AUTH.
const char* SaslMechanismName(SaslMechanism mechanism);
// From the stored name (case-insensitive); nullopt for an unknown one.
std::optional<SaslMechanism> SaslMechanismFromName(std::string_view name);

// The initial client response, already base64-encoded for the wire. host and port go into
// OAUTHBEARER's key-value pairs (RFC 7628 3.1 lists them as the server the client meant);
// XOAUTH2 has no room for them.
std::string SaslInitialResponse(SaslMechanism mechanism, const std::string& user,
                                const std::string& accessToken, const std::string& host, int port);

// After a refused token the server sends a continuation ("+ <base64>", in IMAP and POP3
// alike) holding a JSON object. The client answers it to make the server finish with its
// failure reply: OAUTHBEARER with a single ^A (RFC 7628 3.2.3, "AQ=="), XOAUTH2 with an
// empty line, as the mechanism's providers document.
const char* SaslErrorAcknowledgement(SaslMechanism mechanism);

// What the server's error challenge says. A token that has expired or was revoked gives
// status "invalid_token" (RFC 6750 3.1; the mail providers also use "401" and "400");
// "insufficient_scope" means the token can never open the mailbox.
struct SaslErrorChallenge {
  std::string status;
  std::string scope;  // the scope the server wants, when it says
  std::string schemes;
  // Whether refreshing the token could help: expired, revoked or otherwise invalid.
  bool TokenRejected() const;
};

// The continuation's payload (the text after "+ "); nullopt when it is not base64 or not a
// JSON object. An empty payload (Dovecot sends "+ " alone for some failures) gives a
// challenge without a status.
std::optional<SaslErrorChallenge> ParseSaslErrorChallenge(std::string_view base64Payload);

// Base64 without line breaks, as SASL wants it (RFC 4648 4).
std::string Base64Encode(std::string_view bytes);
// nullopt when text is not canonical base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace engine
