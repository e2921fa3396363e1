#include "mailfilter/engine/imap/imap_capabilities.h"

#include <cctype>
#include <sstream>

namespace engine {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The words of a "[CAPABILITY ...]" response code in line; false when it has none.
bool CapabilityCode(std::string_view line, std::string* words) {
  const std::string upper = Upper(line);
  const size_t at = upper.find("[CAPABILITY ");
  if (at == std::string::npos) return false;
  const size_t from = at + 12;
  const size_t end = upper.find(']', from);
  *words = upper.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

}  // namespace

void ImapLoginCapabilities::Add(std::string_view words) {
  known = true;
  std::istringstream list(Upper(words));
  for (std::string word; list >> word;) {
    literalPlus = literalPlus || word == "LITERAL+";
    loginDisabled = loginDisabled || word == "LOGINDISABLED";
    saslIr = saslIr || word == "SASL-IR";
    if (word.compare(0, 5, "AUTH=") == 0) mechanisms.insert(word.substr(5));
  }
}

bool ImapLoginCapabilities::Offers(std::string_view mechanism) const {
  return mechanisms.count(Upper(mechanism)) > 0;
}

ImapLoginCapabilities GreetingCapabilities(std::string_view greeting) {
  ImapLoginCapabilities offered;
  if (std::string words; CapabilityCode(greeting, &words)) offered.Add(words);
  return offered;
}

ImapLoginCapabilities ReplyCapabilities(std::string_view untagged, std::string_view taggedLine) {
  ImapLoginCapabilities offered;
  std::istringstream lines{std::string(untagged)};
  for (std::string line; std::getline(lines, line);) {
    const std::string upper = Upper(line);
    if (upper.compare(0, 13, "* CAPABILITY ") == 0) offered.Add(std::string_view(line).substr(13));
  }
  if (std::string words; CapabilityCode(taggedLine, &words)) offered.Add(words);
  return offered;
}

}  // namespace engine
