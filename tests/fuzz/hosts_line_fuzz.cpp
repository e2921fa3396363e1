// The hosts file belongs to the system and anyone with the rights may have written it.
// Reading it line by line must always move on, keep to the line and field limits, and
// adding the entry must keep what the file held.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "popupshield/core/hosts_file.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t pos = 0; pos < text.size();) {
    shield::HostsLine line = shield::ReadHostsLine(text, pos);
    if (line.next <= pos || line.next > text.size()) abort();
    if (line.text.size() > shield::kHostsLineChars) abort();
    if (line.text.find_first_of("\r\n") != std::string::npos) abort();
    std::string field = shield::HostFieldOfLine(line.text);
    if (field.size() > shield::kHostFieldChars) abort();
    if (!field.empty() && field[0] == '#') abort();
    pos = line.next;
  }

  const std::string path = fuzzing::WriteScratch("hosts", text);
  bool had = shield::HostsFileHasName(path, "Vantrel");
  bool added = shield::AddHostsEntry(path, "127.0.0.1", "Vantrel");
  std::string after = fuzzing::ReadWhole(path);
  if (after.compare(0, text.size(), text) != 0) abort();
  if (had && after.size() != text.size()) abort();
  if (added != shield::HostsFileHasName(path, "Vantrel")) abort();
  return 0;
}
