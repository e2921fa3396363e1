// A message as a session hands it to the batch: the message itself, its size, the
// server's handle for it, and the reply it came in (which the literal rules read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mailfilter/engine/text_spool.h"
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
      : sequence(sequence), uidValidity(uidValidity), uid(std::move(uid)) {}

  int sequence = 0;
  // Beside the sequence number rather than after the uid: a large mailbox has many handles.
  uint32_t uidValidity = 0;  // IMAP: the mailbox's UIDVALIDITY the uid belongs to; 0 for POP3
  // The message's name that outlives the session: the IMAP UID in decimal (RFC 3501
  // section 2.3.1.1) or the POP3 unique-id listing (RFC 1939 section 7, UIDL). Empty
  // where the server gives none; such a message is judged anew at every check.
  std::string uid;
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

// A message's frame, held apart from the message: that of a spooled message goes to the
// spool with its text, and the message then holds no more of it than an empty pointer. An
// empty holder reads as an empty frame.
class ReplyFrameHolder {
 public:
  ReplyFrameHolder() = default;
  ReplyFrameHolder(const ReplyFrameHolder& other)
      : frame_(other.frame_ ? std::make_unique<ReplyFrame>(*other.frame_) : nullptr) {}
  ReplyFrameHolder& operator=(const ReplyFrameHolder& other) {
    if (this != &other)
      frame_ = other.frame_ ? std::make_unique<ReplyFrame>(*other.frame_) : nullptr;
    return *this;
  }
  ReplyFrameHolder(ReplyFrameHolder&&) noexcept = default;
  ReplyFrameHolder& operator=(ReplyFrameHolder&&) noexcept = default;
  ~ReplyFrameHolder() = default;

  const ReplyFrame& operator*() const { return frame_ ? *frame_ : Empty(); }
  const ReplyFrame* operator->() const { return &**this; }
  // The frame to change, made where there was none.
  ReplyFrame& Edit() {
    if (!frame_) frame_ = std::make_unique<ReplyFrame>();
    return *frame_;
  }
  void Reset() { frame_.reset(); }

 private:
  static const ReplyFrame& Empty();
  std::unique_ptr<ReplyFrame> frame_;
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
  // The frame's head and tail lengths where they went to the spool, right after the text
  // (reply is then empty); 0 and 0 where the frame is in reply.
  uint32_t spooledHead = 0, spooledTail = 0;
  ReplyFrameHolder reply;
};

// The reply message came in, byte for byte as it was received. Of a message with its
// text and frame in memory (not spooled).
std::string ReceivedReply(const FetchedMessage& message);

// The length of the message's text, in memory or in the spool.
uint64_t TextBytes(const FetchedMessage& message);
// Moves the message's text to spool where the spool takes it (TextSpool::Keep), and with
// it the frame, where the frame has no dropped dots (a rare frame that stays in memory).
void KeepInSpool(TextSpool& spool, FetchedMessage* message);
// The same for a text in memory whatever the spool's budget, where the spool has a file
// already (TextSpool::MoveToFile).
void MoveToSpool(TextSpool& spool, FetchedMessage* message);
// *copy becomes message with its text and frame in memory, read back from the spool where it is
// there. false when it could not be read: the copy is then incomplete, as a reply that
// did not hold the whole message is, and no deletion acts on it.
bool WithText(const FetchedMessage& message, FetchedMessage* copy);

}  // namespace engine
