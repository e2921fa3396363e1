// The description of IMAP (RFC 3501) for the protocol table.
#pragma once

#include "mailfilter/engine/protocol.h"

namespace engine {

const Protocol& ImapProtocol();

}  // namespace engine
