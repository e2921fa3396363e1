// What an IMAP server says of itself before the login (RFC 3501 section 7.2.1): in a
// "[CAPABILITY ...]" code of its greeting, or in the reply to CAPABILITY. The login needs
// it to know whether LOGIN may be sent at all (LOGINDISABLED), how the password may go
// (LITERAL+) and how a token may go (AUTH=..., SASL-IR).
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace engine {

struct ImapLoginCapabilities {
  bool known = false;  // a capability list has been read
  bool literalPlus = false;
  bool loginDisabled = false;
  bool saslIr = false;               // RFC 4959
  std::set<std::string> mechanisms;  // the names after AUTH=, in upper case

  // Adds the words of one capability list ("IMAP4rev1 STARTTLS AUTH=PLAIN ...").
  void Add(std::string_view words);
  bool Offers(std::string_view mechanism) const;
};

// The capabilities named by a greeting's "[CAPABILITY ...]" code; not known when it has
// none, however the rest of its text reads.
ImapLoginCapabilities GreetingCapabilities(std::string_view greeting);
// The capabilities of a CAPABILITY reply: its "* CAPABILITY" lines and a "[CAPABILITY ...]"
// code of its tagged line.
ImapLoginCapabilities ReplyCapabilities(std::string_view untagged, std::string_view taggedLine);

}  // namespace engine
