// The mail protocols the filter speaks, one description each, in one table.
//
// Everything that differs between protocols outside their own folders is asked of the
// description: what the account file and the quarantine index call it, its ports, how its
// session is made, how a message comes out of its fetch reply, and whether a message can
// be put back into its mailbox. A protocol is a folder of its own (pop3/, imap/) that
// defines its description, and one entry of the table (protocol_table.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/fetched_message.h"
#include "mailfilter/store/filter_settings.h"

namespace engine {

class Conversation;
class MailboxSession;
class Person;
class ProtocolClient;
struct SessionConfig;
struct SessionServices;

struct AppendOutcome {
  bool appended = false;
  std::string status;  // why not, as a line for the person; empty when appended
  // The appended message's UID and the mailbox's UIDVALIDITY, in decimal: as the server
  // named them (UIDPLUS's APPENDUID, RFC 4315 section 3), else as found in the mailbox
  // after the APPEND; empty when neither told which message it is.
  std::string uid = {};
  std::string uidValidity = {};
  // Appended without a UID: why the message could not be told, as words for the person.
  std::string unidentified = {};
};

struct Protocol {
  std::string_view name;        // "POP3": lists, reports and messages for the person
  std::string_view optionName;  // "pop3": the command line's --kind
  // What the account file's lines and the quarantine index write for the protocol.
  char fileLetter = 0;
  int defaultPort = 0;  // plain text and STARTTLS
  int tlsPort = 0;      // TLS from the first byte
  // The setting that holds the port the user chose.
  int32_t store::FilterSettings::*portSetting = nullptr;

  // The message in the reply to a fetch of handle, with its size and the reply around
  // it; what the protocol's session hands to the batch. literalSize: the octet count the
  // session read for the message's literal, -1 when the protocol has none.
  FetchedMessage (*messageFromReply)(std::string reply, int64_t literalSize,
                                     MessageHandle handle) = nullptr;

  // The check of one mailbox.
  std::unique_ptr<MailboxSession> (*makeSession)(SessionConfig config,
                                                 SessionServices services) = nullptr;
  // The protocol's client over a conversation: what the account test logs in with.
  std::unique_ptr<ProtocolClient> (*makeClient)(Conversation& conversation) = nullptr;

  // Puts a message back into the mailbox's INBOX; nullptr when the protocol has no way to
  // take a message in (the copy can then only be saved as a file). connect: empty means
  // ConnectTcp.
  AppendOutcome (*appendToInbox)(const SessionConfig& config, std::string_view message,
                                 Person& person, const ConnectionFactory& connect) = nullptr;
};

// Every protocol, in the order the check cycle starts their mailboxes.
std::span<const Protocol* const> Protocols();

// The protocol of an account line or index line. A letter no protocol writes has always
// been read as IMAP, and still is.
const Protocol& ProtocolForLetter(char letter);

// The protocol of a name ("POP3") or an option name ("pop3"); nullptr when none has it.
const Protocol* ProtocolNamed(std::string_view name);

}  // namespace engine
