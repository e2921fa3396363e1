// Stored header text (a history record's sender and subject, a quarantine copy's) as a
// person should read it. The records keep the bytes exactly as the message had them;
// they are decoded only where they are shown.
#pragma once

#include <string>
#include <string_view>

namespace mime {

// RFC 2047 encoded words decoded (with their charsets; the white space between two
// adjacent words dropped), bytes that are not valid UTF-8 and carry no charset read as
// Windows-1252; the result is always valid UTF-8. Text without either comes back as is.
std::string DisplayHeader(std::string_view stored);

// A stored message text for the "Mail Body" view: valid UTF-8 (Windows-1252 where the
// bytes are not), and the encoded words of its header lines decoded. Header lines are
// those up to the first empty line. When they make a text part that travels encoded
// (base64, quoted-printable, a charset of its own, HTML), the rest is that part's text as
// a mail program shows it; otherwise the rest is left as it is.
std::string DisplayBody(std::string_view stored);

}  // namespace mime
