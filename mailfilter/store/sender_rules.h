// The four in-memory sender rule lists: full addresses and bare domains, for friends and
// for blocked senders. Window and engine threads share them, so they carry a mutex.
// Lookups are exact, case-sensitive equality.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace store {

enum class SenderList { Friends, Blocked };

class SenderRules {
 public:
  // Adds the rule "name@domain"; the name "*" stands for every sender of the domain.
  void Add(SenderList list, const std::string& name, const std::string& domain);

  // sender is on the list's addresses, or domain on its domains.
  bool Matches(SenderList list, const std::string& sender, const std::string& domain) const;

  // Empties all four lists, before they are read from the files again.
  void Clear();

  std::vector<std::string> Addresses(SenderList list) const;  // in the order added
  std::vector<std::string> Domains(SenderList list) const;

 private:
  struct Lists {
    std::vector<std::string> addresses, domains;
    std::unordered_set<std::string> addressSet, domainSet;
  };
  Lists& Of(SenderList list) { return list == SenderList::Friends ? friends_ : blocked_; }
  const Lists& Of(SenderList list) const {
    return list == SenderList::Friends ? friends_ : blocked_;
  }
  mutable std::mutex mutex_;
  Lists friends_, blocked_;
};

}  // namespace store
