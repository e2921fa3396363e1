// Private-profile (INI) files with the semantics the programs rely on:
// section and key names compare without regard to letter case, a missing section or
// key gives the caller's default, results are cut to the caller's buffer size, a write
// creates the file and the section when missing and leaves every other line as it was,
// and writing no value deletes the key.
//
// A file is replaced atomically (temporary file, flush, rename). ProfileDocument lets a
// caller read many keys with one parse and write many keys with one replacement whose
// bytes equal what the key-by-key writes would have produced.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ProfileDocument {
 public:
  // An empty document without a path.
  ProfileDocument();
  ~ProfileDocument();
  ProfileDocument(const ProfileDocument& other);
  ProfileDocument& operator=(const ProfileDocument& other);
  ProfileDocument(ProfileDocument&& other) noexcept;
  ProfileDocument& operator=(ProfileDocument&& other) noexcept;

  // Reads the file; a missing or unreadable file is an empty document.
  static ProfileDocument Load(const std::string& path);

  // The value of section/key, or def; cut to bufferSize - 1 characters.
  std::string Get(const std::string& section, const std::string& key, const std::string& def,
                  size_t bufferSize) const;
  // nullopt deletes the key. false (and nothing changed) for a write whose line would not
  // read back as written: a line break anywhere, "=" in the key or a key starting with
  // "[", "]" in the section name, an empty key.
  bool Set(const std::string& section, const std::string& key,
           const std::optional<std::string>& value);

  // For n from 1 to values.size(): Set(section, prefix + n, nullopt), then
  // Set(section, prefix + n, values[n - 1]); the same document as those calls, in one
  // pass. false (and nothing changed) when the section name cannot be written.
  bool RewriteNumberedKeys(const std::string& section, const std::string& prefix,
                           const std::vector<std::string>& values);

  // Writes the document back to its path in one atomic replacement.
  bool Save() const;
  // The bytes Save would write.
  std::string Text() const;
  const std::string& Path() const { return path_; }

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
