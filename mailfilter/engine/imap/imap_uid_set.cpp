#include "mailfilter/engine/imap/imap_uid_set.h"

#include <algorithm>

namespace engine {
namespace {

void SortOnce(std::vector<uint32_t>& uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
}

}  // namespace

std::string UidSetText(std::vector<uint32_t> uids) {
  std::vector<std::string> sets = UidSets(std::move(uids), SIZE_MAX);
  return sets.empty() ? std::string() : std::move(sets.front());
}

std::vector<std::string> UidSets(std::vector<uint32_t> uids, size_t maxChars) {
  SortOnce(uids);
  std::vector<std::string> sets(1);
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    std::string run = std::to_string(uids[i]);
    if (j > i) run += ":" + std::to_string(uids[j]);
    if (!sets.back().empty() && sets.back().size() + run.size() + 1 > maxChars) sets.emplace_back();
    sets.back() += (sets.back().empty() ? "" : ",") + run;
    i = j + 1;
  }
  if (sets.back().empty()) sets.pop_back();
  return sets;
}

}  // namespace engine
