#include "mailfilter/engine/mailbox_plan.h"

#include <string_view>
#include <unordered_map>

namespace engine {

std::vector<PlannedMessage> PlanMailbox(std::vector<MessageHandle> handles,
                                        const RememberedMailbox& remembered) {
  std::unordered_map<std::string_view, const store::JudgedMail*> byUid;
  byUid.reserve(remembered.mails.size());
  for (const store::JudgedMail& mail : remembered.mails) byUid.emplace(mail.uid, &mail);
  std::vector<PlannedMessage> plan;
  plan.reserve(handles.size());
  for (MessageHandle& handle : handles) {
    PlannedMessage planned{std::move(handle), nullptr, true};
    if (!planned.handle.uid.empty()) {
      auto found = byUid.find(planned.handle.uid);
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
