#include "mailfilter/engine/fetched_message.h"

namespace engine {

std::string ReceivedReply(const FetchedMessage& message) {
  const ReplyFrame& reply = *message.reply;
  std::string received;
  received.reserve(reply.head.size() + message.text.size() + reply.droppedDots.size() +
                   reply.tail.size());
  received += reply.head;
  size_t from = 0;
  for (size_t at : reply.droppedDots) {
    received.append(message.text, from, at - from);
    received += '.';
    from = at;
  }
  received.append(message.text, from);
  received += reply.tail;
  return received;
}

uint64_t TextBytes(const FetchedMessage& message) {
  return message.spooled ? message.spooled.length : message.text.size();
}

const ReplyFrame& ReplyFrameHolder::Empty() {
  static const ReplyFrame empty;
  return empty;
}

namespace {

// The frame of a message whose text just went to spool, right after the text.
void SpoolFrame(TextSpool& spool, FetchedMessage* message) {
  const ReplyFrame& frame = *message->reply;
  if (!message->spooled || !frame.droppedDots.empty() || frame.head.size() > UINT32_MAX ||
      frame.tail.size() > UINT32_MAX)
    return;
  if (frame.head.empty() && frame.tail.empty()) {
    message->reply.Reset();
    return;
  }
  if (!spool.KeepRightAfter(frame.head + frame.tail, message->spooled)) return;
  message->spooledHead = static_cast<uint32_t>(frame.head.size());
  message->spooledTail = static_cast<uint32_t>(frame.tail.size());
  message->reply.Reset();
}

}  // namespace

void KeepInSpool(TextSpool& spool, FetchedMessage* message) {
  spool.Keep(&message->text, &message->spooled);
  SpoolFrame(spool, message);
}

void MoveToSpool(TextSpool& spool, FetchedMessage* message) {
  if (message->spooled || message->text.empty()) return;
  if (spool.MoveToFile(&message->text, &message->spooled)) SpoolFrame(spool, message);
}

namespace {

// The frame KeepInSpool put right after the spooled text, into *frame.
bool ReadSpooledFrame(const FetchedMessage& message, ReplyFrame* frame) {
  const uint64_t length = uint64_t{message.spooledHead} + message.spooledTail;
  if (length == 0) return true;
  const platform::SpoolPiece piece{message.spooled.file,
                                   message.spooled.offset + message.spooled.length, length};
  std::string bytes;
  if (!piece.Read(&bytes) || bytes.size() != length) return false;
  frame->head = bytes.substr(0, message.spooledHead);
  frame->tail = bytes.substr(message.spooledHead);
  return true;
}

}  // namespace

bool WithText(const FetchedMessage& message, FetchedMessage* copy) {
  copy->handle = message.handle;
  copy->size = message.size;
  copy->complete = message.complete;
  copy->reply = message.reply;
  copy->spooled = {};
  copy->spooledHead = copy->spooledTail = 0;
  if (!message.spooled) {
    copy->text = message.text;
    return true;
  }
  if (message.spooled.Read(&copy->text) && ReadSpooledFrame(message, &copy->reply.Edit()))
    return true;
  copy->text.clear();
  copy->complete = false;
  return false;
}

}  // namespace engine
