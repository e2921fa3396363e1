// The senders one batch adds to the friend and blocked lists, written through one
// descriptor per file: a mailbox full of new senders otherwise opens the list file several
// times per sender. The bytes, the offsets and the checks on the file are those of
// SenderListStore::Append, one call after another; the lines are made durable together by
// Sync, before anything the batch decided is acted on.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/sender_rules.h"

namespace store {

class SenderListAppends {
 public:
  explicit SenderListAppends(std::string installPath);
  ~SenderListAppends();  // closes what is open without waiting for the disk
  SenderListAppends(const SenderListAppends&) = delete;
  SenderListAppends& operator=(const SenderListAppends&) = delete;

  // As SenderListStore::Append of the list's file, without waiting for the disk.
  int32_t Append(SenderList list, const std::string& name, const std::string& domain,
                 SenderRules& rules);
  // Flushes the lines appended since the last Sync to disk and closes the files; the
  // next Append opens them again.
  void Sync();

 private:
  // One list file, held open from its first append to the next Sync.
  struct File {
    const char* name;
    int fd = -1;
    bool unflushed = false;
    int64_t end = -1;  // the size the last append left, where it ended the file with a LF
  };
  File& FileOf(SenderList list) { return list == SenderList::Blocked ? blocked_ : friends_; }
  bool Open(File& file, struct stat* st);
  int32_t AppendLine(File& file, std::string_view line);
  static void Close(File& file);

  std::string installPath_;
  File friends_{SenderListStore::kFriendFile};
  File blocked_{SenderListStore::kBlockedFile};
};

}  // namespace store
