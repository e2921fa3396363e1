// Senders found under the new-sender action "Ask me" while nobody could answer (the
// service, a check without a terminal). Their mail stays on the server; they wait here
// until `mailfilter senders` or the configuration window asks the person about them.
//
// "Pending Senders.db" in the install folder: an SQLite file of its own (owner-only),
// so the service adding senders and a command answering them never see half a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store {

struct PendingSender {
  std::string name;  // before the "@" (empty when the sender had none)
  std::string domain;
  std::string account;    // the mailbox it was first seen in
  int64_t firstSeen = 0;  // seconds since the epoch
  int64_t messages = 0;   // messages kept for it so far
  std::string Address() const { return name + "@" + domain; }
};

class PendingSenderStore {
 public:
  static constexpr const char* kFileName = "Pending Senders.db";

  explicit PendingSenderStore(std::string installPath);

  // Adds each sender not yet waiting, or counts one more message of it, in one
  // transaction. false when the file cannot be written.
  bool Add(const std::vector<PendingSender>& senders);
  // The senders still to be answered, oldest first. Empty when there is no file.
  std::vector<PendingSender> List() const;
  // The waiting sender of that address (case-insensitive), if any.
  std::optional<PendingSender> Find(const std::string& address) const;
  // Takes the sender off the list (answered Friend or Block). false: not waiting.
  bool Remove(const std::string& address);

  // Answered Ignore: off the list, and the next check treats the sender's kept mail as
  // the New User prompt's Ignore (deleted, nothing added to a list), once.
  bool MarkIgnored(const std::string& address);
  std::vector<std::string> IgnoredAddresses() const;
  void ForgetIgnored(const std::vector<std::string>& addresses);

 private:
  std::string path_;
};

}  // namespace store
