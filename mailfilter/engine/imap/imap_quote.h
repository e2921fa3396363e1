// Turning account fields into IMAP strings (RFC 3501 section 4.3), so that a password with
// a space, a quote or a backslash logs in as typed and no field can end the command early.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whether value can travel as a quoted string: 7-bit text without CR, LF or NUL.
bool FitsQuotedString(std::string_view value);

// value as a quoted string, with "\" and the double quote escaped.
std::string QuotedString(std::string_view value);

// A command cut where the client must wait for the server's "+" before going on. A
// synchronising literal ends its piece with "{n}\r\n"; with LITERAL+ (RFC 7888) the
// literal goes "{n+}" in the same piece and the command is a single piece.
struct ImapCommandPieces {
  std::vector<std::string> pieces;
};

// tag + " " + verb + the arguments, each a quoted string or a literal, then CR LF.
ImapCommandPieces BuildImapCommand(std::string_view tag, std::string_view verb,
                                   const std::vector<std::string>& arguments, bool literalPlus);

}  // namespace engine
