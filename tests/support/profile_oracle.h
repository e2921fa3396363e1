// The private-profile calls one key at a time, each a whole read or replacement of the
// file: the reference the document-at-once reads and writes of the programs are held to
// (the same values, the same bytes), and a short way for a test to read a shipped file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace testsupport {

// GetPrivateProfileStringA: the value of section/key in the file at path, or def; cut to
// bufferSize - 1 characters.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& def, size_t bufferSize);
// WritePrivateProfileStringA; nullopt deletes the key. false for a write the document
// refuses (see ProfileDocument::Set) or a file that cannot be replaced.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::optional<std::string>& value);

}  // namespace testsupport
