#include "mailfilter/engine/imap/imap_protocol.h"
#include "mailfilter/engine/pop3/pop3_protocol.h"
#include "mailfilter/engine/protocol.h"

namespace engine {
namespace {

// One entry per protocol, in the order the check cycle starts their mailboxes.
std::span<const Protocol* const> Table() {
  static const Protocol* const protocols[] = {&Pop3Protocol(), &ImapProtocol()};
  return protocols;
}

// What an account line whose letter no protocol writes has always been read as.
const Protocol& UnknownLetterProtocol() { return ImapProtocol(); }

}  // namespace

std::span<const Protocol* const> Protocols() { return Table(); }

const Protocol& ProtocolForLetter(char letter) {
  for (const Protocol* protocol : Table())
    if (protocol->fileLetter == letter) return *protocol;
  return UnknownLetterProtocol();
}

const Protocol* ProtocolNamed(std::string_view name) {
  for (const Protocol* protocol : Table())
    if (protocol->name == name || protocol->optionName == name) return protocol;
  return nullptr;
}

}  // namespace engine
