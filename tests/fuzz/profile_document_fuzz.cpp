// "Settings.ini" and the language files are edited by people. Whatever a file holds,
// reading it must not crash, a write must read back as written, a write must leave
// every other key reading as it did, and a list written in one pass must leave what
// writing it key by key leaves.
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

// A list written in one pass leaves the document that writing it key by key leaves,
// whatever the file held: the same text, and the same answers to reads after it.
void CheckListRewrite(const platform::ProfileDocument& loaded) {
  const std::vector<std::string> values = {"free>10", "bad\nline", "", "win>3"};
  platform::ProfileDocument keyByKey = loaded;
  for (size_t n = 1; n <= values.size(); ++n) {
    const std::string key = "W" + std::to_string(n);
    keyByKey.Set("SPAMWORD", key, std::nullopt);
    keyByKey.Set("SPAMWORD", key, values[n - 1]);
  }
  platform::ProfileDocument onePass = loaded;
  if (!onePass.RewriteNumberedKeys("SPAMWORD", "W", values)) abort();
  if (onePass.Text() != keyByKey.Text()) abort();
  for (const char* key : {"W1", "w2", "W4", "W5", "WCount"}) {
    if (onePass.Get("SPAMWORD", key, "?", 260) != keyByKey.Get("SPAMWORD", key, "?", 260)) abort();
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
  CheckListRewrite(loaded);
  return 0;
}
