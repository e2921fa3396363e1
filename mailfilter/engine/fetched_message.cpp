#include "mailfilter/engine/fetched_message.h"

namespace engine {

std::string ReceivedReply(const FetchedMessage& message) {
  const ReplyFrame& reply = message.reply;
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

bool WithText(const FetchedMessage& message, FetchedMessage* copy) {
  copy->handle = message.handle;
  copy->size = message.size;
  copy->complete = message.complete;
  copy->reply = message.reply;
  copy->spooled = {};
  if (!message.spooled) {
    copy->text = message.text;
    return true;
  }
  if (message.spooled.Read(&copy->text)) return true;
  copy->text.clear();
  copy->complete = false;
  return false;
}

}  // namespace engine
