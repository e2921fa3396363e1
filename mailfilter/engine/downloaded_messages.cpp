#include "mailfilter/engine/downloaded_messages.h"

#include <algorithm>
#include <utility>

namespace engine {

void DownloadedMessages::Add(FetchedMessage message) {
  const ReplyFrame& frame = *message.reply;
  // An empty holder reads as the empty frame a spooled message was left with.
  const bool compact = message.spooled && message.text.empty() && frame.head.empty() &&
                       frame.tail.empty() && frame.droppedDots.empty() &&
                       (!file_ || message.spooled.file == file_);
  Entry entry;
  entry.size = message.size;
  entry.complete = message.complete;
  if (!compact) {
    entry.held = static_cast<int32_t>(held_.size());
    held_.push_back(std::move(message));
    entries_.push_back(std::move(entry));
    return;
  }
  if (!file_) file_ = message.spooled.file;
  entry.handle = std::move(message.handle);
  entry.offset = message.spooled.offset;
  entry.length = message.spooled.length;
  entry.spooledHead = message.spooledHead;
  entry.spooledTail = message.spooledTail;
  entries_.push_back(std::move(entry));
}

uint64_t DownloadedMessages::TextBytes() const {
  uint64_t bytes = 0;
  for (const Entry& entry : entries_) bytes += entry.length;
  for (const FetchedMessage& message : held_)
    bytes += std::max<uint64_t>(message.text.capacity(), engine::TextBytes(message));
  return bytes;
}

void DownloadedMessages::MoveHeldToSpool(TextSpool& spool) {
  for (FetchedMessage& message : held_) MoveToSpool(spool, &message);
}

std::vector<FetchedMessage> DownloadedMessages::TakeAll() {
  std::vector<FetchedMessage> all;
  all.reserve(entries_.size());
  for (Entry& entry : entries_) {
    if (entry.held >= 0) {
      all.push_back(std::move(held_[static_cast<size_t>(entry.held)]));
      continue;
    }
    FetchedMessage& message = all.emplace_back();
    message.handle = std::move(entry.handle);
    message.spooled = {file_, entry.offset, entry.length};
    message.size = entry.size;
    message.complete = entry.complete;
    message.spooledHead = entry.spooledHead;
    message.spooledTail = entry.spooledTail;
  }
  Clear();
  return all;
}

void DownloadedMessages::Clear() {
  std::vector<Entry>().swap(entries_);
  std::vector<FetchedMessage>().swap(held_);
  file_.reset();
}

}  // namespace engine
