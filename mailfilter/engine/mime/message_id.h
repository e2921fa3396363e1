// The Message-ID of a message (RFC 5322 section 3.6.4), read from its header lines: what
// tells one message from another where a server names none.
#pragma once

#include <string>
#include <string_view>

namespace mime {

// The identifier without its angle brackets; empty when the message has no Message-ID
// field, or one GMime cannot read.
std::string MessageIdOf(std::string_view message);

}  // namespace mime
