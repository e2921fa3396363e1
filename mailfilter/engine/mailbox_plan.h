// Which messages of a mailbox a check downloads when judgements are remembered: those
// with a UID not remembered, those without a UID, and those whose remembered score was
// worked out with other spam words. The others are judged from what was remembered.
#pragma once

#include <vector>

#include "mailfilter/engine/batch.h"

namespace engine {

struct PlannedMessage {
  MessageHandle handle;
  const store::JudgedMail* remembered = nullptr;  // into the RememberedMailbox
  bool download = true;
};

// In the order of handles (server order), which it takes over. remembered must outlive the
// plan.
std::vector<PlannedMessage> PlanMailbox(std::vector<MessageHandle> handles,
                                        const RememberedMailbox& remembered);

}  // namespace engine
