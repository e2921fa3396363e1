#include "tests/support/profile_oracle.h"

#include "platform/atomic_file.h"
#include "platform/profile_file.h"

namespace testsupport {

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& def, size_t bufferSize) {
  return platform::ProfileDocument::Load(path).Get(section, key, def, bufferSize);
}

// A write that changes nothing (deleting a key that is not there) leaves the file alone,
// and in particular does not create it.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::optional<std::string>& value) {
  platform::ProfileDocument document = platform::ProfileDocument::Load(path);
  const std::string before = document.Text();
  if (!document.Set(section, key, value)) return false;
  const std::string after = document.Text();
  return after == before || platform::ReplaceFileAtomically(path, after);
}

}  // namespace testsupport
