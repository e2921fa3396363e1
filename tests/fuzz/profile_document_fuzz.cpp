// "Settings.ini" and the language files are edited by people. Whatever a file holds,
// reading it must not crash, a write must read back as written, and a write must leave
// every other key reading as it did.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile_file.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using Key = std::pair<std::string, std::string>;

const std::vector<Key>& Sampled() {
  static const std::vector<Key> keys = {{"SETTINGS", "10001"},
                                        {"SETTINGS", "10004"},
                                        {"settings", "10009"},
                                        {"EXT", "Count"},
                                        {"EXT", "E1"},
                                        {"SPAMWORD", "W1"},
                                        {"", ""},
                                        {"Language", "12000"}};
  return keys;
}

std::vector<std::string> ReadSampled(const platform::ProfileDocument& document) {
  std::vector<std::string> values;
  for (const Key& key : Sampled()) values.push_back(document.Get(key.first, key.second, "?", 260));
  return values;
}

platform::ProfileDocument Reloaded(const platform::ProfileDocument& document) {
  return platform::ProfileDocument::Load(fuzzing::WriteScratch("reloaded.ini", document.Text()));
}

void CheckWrite(const platform::ProfileDocument& loaded, bool strayCr, const std::string& section,
                const std::string& key, const std::optional<std::string>& value) {
  const std::vector<std::string> before = ReadSampled(loaded);
  platform::ProfileDocument document = loaded;
  if (!document.Set(section, key, value)) abort();
  platform::ProfileDocument again = Reloaded(document);
  if (value && again.Get(section, key, "?", 260) != *value) abort();
  if (strayCr) return;
  // A deleted key may still read from a second line of the same name further down.
  if (!value && again.Get(section, key, "?", 260) != document.Get(section, key, "?", 260)) abort();
  const std::vector<std::string> after = ReadSampled(again);
  for (size_t i = 0; i < Sampled().size(); ++i) {
    const Key& other = Sampled()[i];
    bool same = other.second == key && strcasecmp(other.first.c_str(), section.c_str()) == 0;
    if (!same && after[i] != before[i]) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::ProfileDocument loaded =
      platform::ProfileDocument::Load(fuzzing::WriteScratch("Settings.ini", bytes));
  // A save writes every line with the line end of the file's first line, and reading
  // drops one CR before each LF: in a file of LF lines, a value ending in a stray CR
  // ("\r\r\n") comes back without it. Nothing the programs write looks like that.
  const bool strayCr = bytes.find("\r\r") != std::string_view::npos;
  // An unchanged document saves what reads the same.
  if (!strayCr && ReadSampled(Reloaded(loaded)) != ReadSampled(loaded)) abort();
  CheckWrite(loaded, strayCr, "SETTINGS", "10004", "12");
  CheckWrite(loaded, strayCr, "EXT", "Count", std::nullopt);
  CheckWrite(loaded, strayCr, "SPAMWORD", "W1", "free money>5");
  return 0;
}
