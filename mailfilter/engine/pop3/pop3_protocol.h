// The description of POP3 (RFC 1939) for the protocol table.
#pragma once

#include "mailfilter/engine/protocol.h"

namespace engine {

const Protocol& Pop3Protocol();

}  // namespace engine
