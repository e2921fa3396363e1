#include "mailfilter/secrets/account_key.h"

#include <vector>

namespace secrets {

std::string AccountKey(char kind, const std::string& accountName, const std::string& server,
                       const std::string& userName) {
  return std::string(1, kind) + "|" + accountName + "|" + server + "|" + userName;
}

std::string AccountKeyFromEntry(char kind, const std::string& entry) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (fields.size() < 3) {
    size_t bar = entry.find('|', at);
    fields.push_back(entry.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  fields.resize(3);
  return AccountKey(kind, fields[0], fields[1], fields[2]);
}

std::string AccountDisplayName(const std::string& key) {
  size_t nameStart = key.find('|') == std::string::npos ? key.size() : key.find('|') + 1;
  size_t nameEnd = key.find('|', nameStart);
  std::string name =
      key.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
  if (!name.empty() || nameEnd == std::string::npos) return name;
  size_t serverEnd = key.find('|', nameEnd + 1);
  return key.substr(nameEnd + 1,
                    serverEnd == std::string::npos ? std::string::npos : serverEnd - nameEnd - 1);
}

}  // namespace secrets
