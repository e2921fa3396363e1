#include "mailfilter/engine/mailbox_plan.h"

#include <string_view>
#include <unordered_map>

namespace engine {

std::vector<PlannedMessage> PlanMailbox(const std::vector<MessageHandle>& handles,
                                        const RememberedMailbox& remembered) {
  std::unordered_map<std::string_view, const store::JudgedMail*> byUid;
  byUid.reserve(remembered.mails.size());
  for (const store::JudgedMail& mail : remembered.mails) byUid.emplace(mail.uid, &mail);
  std::vector<PlannedMessage> plan;
  plan.reserve(handles.size());
  for (const MessageHandle& handle : handles) {
    PlannedMessage planned{handle, nullptr, true};
    if (!handle.uid.empty()) {
      auto found = byUid.find(handle.uid);
      if (found != byUid.end()) {
        planned.remembered = found->second;
        planned.download = found->second->fingerprint != remembered.fingerprint;
      }
    }
    plan.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace engine
