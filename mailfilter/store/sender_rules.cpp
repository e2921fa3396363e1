#include "mailfilter/store/sender_rules.h"

namespace store {

void SenderRules::Add(SenderList list, const std::string& name, const std::string& domain) {
  std::lock_guard lock(mutex_);
  Lists& lists = Of(list);
  if (name == "*") {
    lists.domains.push_back(domain);
    lists.domainSet.insert(domain);
  } else {
    std::string address = name + "@" + domain;
    lists.addressSet.insert(address);
    lists.addresses.push_back(std::move(address));
  }
}

bool SenderRules::Matches(SenderList list, const std::string& sender,
                          const std::string& domain) const {
  std::lock_guard lock(mutex_);
  const Lists& lists = Of(list);
  return lists.addressSet.contains(sender) || lists.domainSet.contains(domain);
}

std::vector<std::string> SenderRules::Addresses(SenderList list) const {
  std::lock_guard lock(mutex_);
  return Of(list).addresses;
}

std::vector<std::string> SenderRules::Domains(SenderList list) const {
  std::lock_guard lock(mutex_);
  return Of(list).domains;
}

void SenderRules::Clear() {
  std::lock_guard lock(mutex_);
  friends_ = {};
  blocked_ = {};
}

}  // namespace store
