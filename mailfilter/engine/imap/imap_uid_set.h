// UID sets of commands (RFC 3501 section 9, sequence-set): ascending UIDs with their runs
// folded ("3:7,9,12:20"), so a command names many messages in a few octets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The set of uids, which need not be sorted; duplicates count once. Empty for none.
std::string UidSetText(std::vector<uint32_t> uids);

// uids cut into sets whose text stays within maxChars, each a whole run where the run
// fits, in ascending order. A server's command line takes 8,192 octets at least (RFC 7162
// section 4): the default leaves room for the rest of any command around the set.
std::vector<std::string> UidSets(std::vector<uint32_t> uids, size_t maxChars = 4000);

}  // namespace engine
