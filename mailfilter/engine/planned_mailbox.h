// A session's plan (mailbox_plan.h) as it is held while the mailbox is downloaded: a few
// numbers for each message and every name in one string, rather than a handle with a
// string of its own for each, so that what the plan of a large mailbox holds stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mailfilter/engine/mailbox_plan.h"

namespace engine {

class PlannedMailbox {
 public:
  PlannedMailbox() = default;
  explicit PlannedMailbox(const std::vector<PlannedMessage>& plan);

  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }
  bool Download(size_t i) const { return entries_[i].download; }
  int Sequence(size_t i) const { return entries_[i].sequence; }
  const store::JudgedMail* Remembered(size_t i) const { return entries_[i].remembered; }
  // Message i's handle as the plan was given it.
  MessageHandle Handle(size_t i) const;
  void Clear();

 private:
  struct Entry {
    const store::JudgedMail* remembered = nullptr;
    int sequence = 0;
    uint32_t uidValidity = 0;
    size_t uidAt = 0;  // the name's place in uids_
    uint32_t uidLength = 0;
    bool download = true;
  };

  std::vector<Entry> entries_;
  std::string uids_;
};

}  // namespace engine
