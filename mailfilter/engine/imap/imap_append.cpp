#include "mailfilter/engine/imap/imap_append.h"

#include "mailfilter/engine/conversation.h"
#include "mailfilter/engine/imap/imap_appended_uid.h"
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
  auto failed = [&conversation] { return AppendOutcome{false, OneLine(conversation.Status())}; };
  if (!conversation.Connect()) return failed();
  if (client.LogIn() != LoginResult::Ok) return failed();
  // A server without UIDPLUS names no UID for what it appended: the INBOX is opened first
  // (read-only, so that nothing in it changes), and its UIDNEXT tells the messages that
  // arrive from then on from those before.
  if (client.AskCapabilities() == ImapClient::Reply::Lost) return failed();
  InboxBeforeAppend before;
  ImapClient::Mailbox mailbox;
  const bool look = !client.Offered().uidPlus;
  if (look) {
    const ImapClient::Reply opened = client.OpenInbox(/*readOnly=*/true, &mailbox);
    if (opened == ImapClient::Reply::Lost) return failed();
    if (opened == ImapClient::Reply::Ok) before = {mailbox.uidValidity, mailbox.uidNext};
  }
  AppendOutcome outcome;
  if (!client.AppendToInbox(message, &outcome.status, &outcome.uid, &outcome.uidValidity))
    return outcome;
  outcome.appended = true;
  if (outcome.uid.empty() && !look) outcome.unidentified = "the server named no UID for it";
  if (outcome.uid.empty() && look) {
    const AppendedUid found = FindAppendedMessage(client, before, message);
    if (found.lost) {
      outcome.unidentified = found.why;
      return outcome;
    }
    if (found.uid != 0) {
      outcome.uid = std::to_string(found.uid);
      outcome.uidValidity = std::to_string(before.uidValidity);
    } else {
      outcome.unidentified = found.why;
    }
  }
  client.Goodbye();
  return outcome;
}

}  // namespace engine
