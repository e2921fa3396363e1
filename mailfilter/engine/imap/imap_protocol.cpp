#include "mailfilter/engine/imap/imap_protocol.h"

#include "mailfilter/engine/imap/imap_append.h"
#include "mailfilter/engine/imap/imap_session.h"

namespace engine {
namespace {

// The literal of a FETCH reply: the literalSize bytes after the line that announces it;
// false when no line announces literalSize bytes or fewer arrived.
bool MessageText(std::string_view reply, int64_t literalSize, std::string*,
                 std::string_view* text) {
  if (literalSize < 0) return false;
  for (size_t at = 0; at < reply.size();) {
    size_t end = reply.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = reply.substr(at, end + 1 - at);
    at = end + 1;
    int64_t announced = AnnouncedLiteral(line);
    if (announced < 0) continue;
    if (announced != literalSize || reply.size() - at < static_cast<uint64_t>(literalSize))
      return false;
    *text = reply.substr(at, static_cast<size_t>(literalSize));
    return true;
  }
  return false;
}

std::unique_ptr<MailboxSession> MakeSession(SessionConfig config, SessionServices services) {
  return std::make_unique<ImapSession>(std::move(config), std::move(services));
}

const Protocol kImap{
    .name = "IMAP",
    .optionName = "imap",
    .fileLetter = 'I',
    .defaultPort = 143,
    .tlsPort = 993,
    .portSetting = &store::FilterSettings::imapPort,
    .messageText = MessageText,
    .makeSession = MakeSession,
    .appendToInbox = AppendToInbox,
};

}  // namespace

const Protocol& ImapProtocol() { return kImap; }

}  // namespace engine
