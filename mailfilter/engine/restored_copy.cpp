#include "mailfilter/engine/restored_copy.h"

#include "mailfilter/store/judged_mail_store.h"

namespace engine {

bool WasPutBack(const std::string& installPath, uint64_t copyId) {
  return store::JudgedMailStore(installPath).WasRestored(copyId);
}

void NotePutBack(const std::string& installPath, const SessionConfig& config,
                 const store::QuarantineEntry& entry, const AppendOutcome& outcome) {
  store::JudgedMailStore judged(installPath);
  judged.MarkRestored(entry.id);
  if (outcome.uid.empty()) return;
  store::JudgedMail mail;
  mail.uid = outcome.uid;
  mail.restored = true;
  mail.reason = entry.record.reason;
  judged.Remember({MailboxAccountKey(config), outcome.uidValidity}, mail);
}

}  // namespace engine
