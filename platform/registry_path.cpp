#include "platform/registry_path.h"

#include "platform/ascii_case.h"

namespace platform {
namespace {

std::vector<std::string_view> SplitParts(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsRootName(std::string_view part) {
  return EqualsIgnoringCase(part, "HKLM") || EqualsIgnoringCase(part, "HKEY_LOCAL_MACHINE");
}

}  // namespace

KeyPath ParseKeyPath(std::string_view key) {
  std::vector<std::string_view> parts = SplitParts(key);
  size_t first = (!parts.empty() && IsRootName(parts.front())) ? 1 : 0;
  KeyPath path;
  for (size_t i = first; i < parts.size(); ++i) {
    if (!path.display.empty()) path.display += '\\';
    path.display += parts[i];
  }
  path.id = AsciiLower(path.display);
  return path;
}

std::vector<KeyPath> KeyAndParents(const KeyPath& key) {
  std::vector<KeyPath> chain;
  for (size_t end = key.display.find('\\'); end != std::string::npos;
       end = key.display.find('\\', end + 1)) {
    chain.push_back({key.display.substr(0, end), key.id.substr(0, end)});
  }
  if (!key.id.empty()) chain.push_back(key);
  return chain;
}

}  // namespace platform
