// A message as a session hands it to the batch: the message itself, its size, the
// server's handle for it, and the reply it came in (which the literal rules read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/spool_file.h"

namespace engine {

// The server's handle for a message. The sequence number is its place in the mailbox
// during this session (RFC 1939 section 2 "message-number", RFC 3501 section 2.3.1.2);
// it is what the notes name. The uid is the server's lasting name for it, what the
// deletion pass names where there is one: IMAP's UID in decimal (RFC 3501 section
// 2.3.1.1), valid together with the mailbox's UIDVALIDITY, or POP3's UIDL unique-id
// (RFC 1939 section 7). Empty when the server gave none.
struct MessageHandle {
  MessageHandle() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): {number} reads as the handle it makes.
  MessageHandle(int sequence, std::string uid = {}, uint32_t uidValidity = 0)
      : sequence(sequence), uid(std::move(uid)), uidValidity(uidValidity) {}

  int sequence = 0;
  // The message's name that outlives the session: the IMAP UID in decimal (RFC 3501
  // section 2.3.1.1) or the POP3 unique-id listing (RFC 1939 section 7, UIDL). Empty
  // where the server gives none; such a message is judged anew at every check.
  std::string uid;
  uint32_t uidValidity = 0;  // IMAP: the mailbox's UIDVALIDITY the uid belongs to; 0 for POP3
};

// The reply around the message as the server sent it. The literal rules cut their fields
// from the reply, first line included, so what the protocol took off is kept here.
struct ReplyFrame {
  std::string head;  // before the message's first octet: the "+OK" line, the FETCH line
  std::string tail;  // after its last: POP3's end line, IMAP's ")" and completion lines
  // Where the wire had one more "." than the text, as offsets into the text, in order
  // (the dot-stuffing of RFC 1939 section 3).
  std::vector<size_t> droppedDots;
};

struct FetchedMessage {
  MessageHandle handle;
  // The Internet message (RFC 5322) as the server holds it. Empty when the reply did not
  // hold the whole of it (complete false; the reply is then all in reply.head), and when
  // it was put in the spool instead.
  std::string text;
  // Where the text is when the session had no room for it in memory (text is then
  // empty): WithText reads it back.
  platform::SpoolPiece spooled;
  // As the protocol defines it: POP3 the octet count of RETR's "+OK n octets" line (the
  // octets received when the line names none), IMAP the octet count of the literal.
  int64_t size = 0;
  bool complete = false;
  ReplyFrame reply;
};

// The reply message came in, byte for byte as it was received. Of a message with its
// text in memory (not spooled).
std::string ReceivedReply(const FetchedMessage& message);

// The length of the message's text, in memory or in the spool.
uint64_t TextBytes(const FetchedMessage& message);
// *copy becomes message with its text in memory, read back from the spool where it is
// there. false when it could not be read: the copy is then incomplete, as a reply that
// did not hold the whole message is, and no deletion acts on it.
bool WithText(const FetchedMessage& message, FetchedMessage* copy);

}  // namespace engine
