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

}  // namespace engine
