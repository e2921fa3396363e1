#include "mailfilter/engine/imap/imap_protocol.h"

#include "mailfilter/engine/imap/imap_append.h"
#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/imap/imap_message.h"
#include "mailfilter/engine/imap/imap_session.h"

namespace engine {
namespace {

std::unique_ptr<ProtocolClient> MakeClient(Conversation& conversation) {
  return std::make_unique<ImapClient>(conversation);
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
    .messageFromReply = ImapMessageFromReply,
    .makeSession = MakeSession,
    .makeClient = MakeClient,
    .appendToInbox = AppendToInbox,
};

}  // namespace

const Protocol& ImapProtocol() { return kImap; }

}  // namespace engine
