// The messages a session downloaded, in order, until its batch. One whose text and frame
// are in the session's spool is held as where they are (its handle and a few numbers)
// rather than as a whole FetchedMessage, so that what the download of a large mailbox holds
// for each message stays small; the batch gets every message back as it was added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mailfilter/engine/fetched_message.h"
#include "platform/spool_file.h"

namespace engine {

class DownloadedMessages {
 public:
  void Reserve(size_t count) { entries_.reserve(count); }
  void Add(FetchedMessage message);
  size_t Size() const { return entries_.size(); }
  // What the texts took, in memory (their room) or in the spool.
  uint64_t TextBytes() const;
  // The texts held in memory go to spool where it has a file (MoveToSpool).
  void MoveHeldToSpool(TextSpool& spool);
  // Every message as it was added, in order; nothing is left here.
  std::vector<FetchedMessage> TakeAll();
  void Clear();

 private:
  struct Entry {
    MessageHandle handle;  // empty where the message is whole in held_
    int64_t size = 0;
    uint64_t offset = 0, length = 0;  // the text's place in file_
    uint32_t spooledHead = 0, spooledTail = 0;
    int32_t held = -1;  // its place in held_, or -1: in the spool
    bool complete = false;
  };

  std::vector<Entry> entries_;
  std::vector<FetchedMessage> held_;                 // the texts in memory, and any frame that is
  std::shared_ptr<const platform::SpoolFile> file_;  // the spool of every compact entry
};

}  // namespace engine
