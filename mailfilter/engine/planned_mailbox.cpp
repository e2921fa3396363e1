#include "mailfilter/engine/planned_mailbox.h"

namespace engine {

PlannedMailbox::PlannedMailbox(const std::vector<PlannedMessage>& plan) {
  size_t bytes = 0;
  for (const PlannedMessage& planned : plan) bytes += planned.handle.uid.size();
  uids_.reserve(bytes);
  entries_.reserve(plan.size());
  for (const PlannedMessage& planned : plan) {
    const MessageHandle& handle = planned.handle;
    entries_.push_back({planned.remembered, handle.sequence, handle.uidValidity, uids_.size(),
                        static_cast<uint32_t>(handle.uid.size()), planned.download});
    uids_.append(handle.uid);
  }
}

MessageHandle PlannedMailbox::Handle(size_t i) const {
  const Entry& entry = entries_[i];
  return {entry.sequence, uids_.substr(entry.uidAt, entry.uidLength), entry.uidValidity};
}

void PlannedMailbox::Clear() {
  std::vector<Entry>().swap(entries_);
  std::string().swap(uids_);
}

}  // namespace engine
