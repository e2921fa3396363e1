#include "mailfilter/engine/pop3/pop3_protocol.h"

#include "mailfilter/engine/pop3/pop3_client.h"
#include "mailfilter/engine/pop3/pop3_message.h"
#include "mailfilter/engine/pop3/pop3_session.h"

namespace engine {
namespace {

std::unique_ptr<ProtocolClient> MakeClient(Conversation& conversation) {
  return std::make_unique<Pop3Client>(conversation);
}

std::unique_ptr<MailboxSession> MakeSession(SessionConfig config, SessionServices services) {
  return std::make_unique<Pop3Session>(std::move(config), std::move(services));
}

const Protocol kPop3{
    .name = "POP3",
    .optionName = "pop3",
    .fileLetter = 'P',
    .defaultPort = 110,
    .tlsPort = 995,
    .portSetting = &store::FilterSettings::pop3Port,
    .messageFromReply = Pop3MessageFromReply,
    .makeSession = MakeSession,
    .makeClient = MakeClient,
    // RFC 1939 has no command that takes a message in.
    .appendToInbox = nullptr,
};

}  // namespace

const Protocol& Pop3Protocol() { return kPop3; }

}  // namespace engine
