// A maildir as a local delivery agent sees it: messages written into tmp/ and renamed into
// new/, read back from new/ and cur/ in delivery order. Both test mail servers use it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class MaildirDelivery {
 public:
  // Writes text as a new message of the maildir, owned by uid:gid when setOwner. The file
  // name starts with a time stamp later than every one before it, so servers that number
  // messages by name number them in delivery order. Returns that name (see MaildirNames).
  std::string Deliver(const std::string& maildir, const std::string& text, bool setOwner = false,
                      uid_t uid = 0, gid_t gid = 0);

 private:
  long lastSeconds_ = 0, lastMicros_ = 0;
  int deliveries_ = 0;
};

// The message files of new/ and cur/, in delivery order.
std::vector<std::string> MaildirFiles(const std::string& maildir);
// Their texts, and their flags ("S" seen, "T" deleted, "" none), in the same order.
std::vector<std::string> MaildirTexts(const std::string& maildir);
std::vector<std::string> MaildirFlags(const std::string& maildir);
// The names the messages were delivered under (without what servers append), same order.
std::vector<std::string> MaildirNames(const std::string& maildir);
// Another mail program expunging the message delivered as name: its file is gone. false
// when there is none.
bool RemoveMaildirMessage(const std::string& maildir, const std::string& name);
void ClearMaildir(const std::string& maildir);

}  // namespace testsupport
