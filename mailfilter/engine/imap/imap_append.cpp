#include "mailfilter/engine/imap/imap_append.h"

#include "mailfilter/engine/conversation.h"
#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/imap/imap_protocol.h"

namespace engine {
namespace {

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

AppendOutcome AppendToInbox(const SessionConfig& config, std::string_view message, Person& person,
                            const ConnectionFactory& connect) {
  SessionConfig imap = config;
  imap.protocol = &ImapProtocol();
  SessionServices services;
  services.person = &person;
  services.connect = connect;
  // The check's greeting, STARTTLS and login are the ones a restore must pass too.
  Conversation conversation(std::move(imap), std::move(services));
  ImapClient client(conversation);
  if (!conversation.Connect()) return {false, OneLine(conversation.Status())};
  if (client.LogIn() != LoginResult::Ok) return {false, OneLine(conversation.Status())};
  std::string why, uid, uidValidity;
  bool appended = client.AppendToInbox(message, &why, &uid, &uidValidity);
  if (appended) client.Goodbye();
  return {appended, appended ? std::string() : why, uid, uidValidity};
}

}  // namespace engine
