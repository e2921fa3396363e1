#include "platform/profile_file.h"

#include <deque>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/profile_line.h"

namespace platform {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// One section as the file holds it. Lines are kept in file order; a deleted key leaves
// an empty slot so that the positions in the index stay valid, and the blank lines that
// end the section are kept apart because a new key goes in before them.
struct Section {
  std::optional<std::string> header;             // none for the lines above the first one
  std::vector<std::optional<std::string>> body;  // nullopt: a deleted line
  std::vector<size_t> nextSame;  // per body line: the next line of the same key, or kNone
  std::deque<std::string> tail;  // blank lines before the next header
  // Folded key -> position in body of its first line, which is the one readers see;
  // kNone once deleted (the entry stays, as a list save writes the key straight back).
  std::unordered_map<std::string, size_t> keys;

  size_t Position(const std::string& foldedKey) const {
    auto found = keys.find(foldedKey);
    return found == keys.end() ? kNone : found->second;
  }

  // A new key goes after the section's last line that is still there and not blank,
  // which is where a writer working on the file's text would put it.
  void Append(std::unordered_map<std::string, size_t>::iterator key, std::string line) {
    while (!body.empty() && (!body.back() || IsBlankLine(*body.back()))) {
      if (body.back()) tail.push_front(std::move(*body.back()));
      body.pop_back();
      nextSame.pop_back();
    }
    key->second = body.size();
    body.push_back(std::move(line));
    nextSame.push_back(kNone);
  }

  // The key's next line, if the file has the key twice, becomes the one readers see.
  void Delete(std::unordered_map<std::string, size_t>::iterator key) {
    body[key->second].reset();
    key->second = nextSame[key->second];
  }

  // Gives the key a value: in its line that readers see, which keeps the spelling the
  // file gave the key, or in a new line at the end when the key is not there.
  // key is the index entry of the key (kNone when it has no line).
  void Write(std::unordered_map<std::string, size_t>::iterator key, std::string_view trimmedKey,
             std::string_view value) {
    if (key->second == kNone) {
      std::string line;
      line.reserve(trimmedKey.size() + 1 + value.size());
      Append(key, std::move(line.append(trimmedKey).append("=").append(value)));
      return;
    }
    std::optional<std::string>& line = body[key->second];
    std::string_view name, old;
    ParseKeyLine(*line, &name, &old);
    std::string written;
    written.reserve(name.size() + 1 + value.size());
    line = std::move(written.append(name).append("=").append(value));
  }

  void AddLine(std::string line) {
    body.push_back(std::move(line));
    nextSame.push_back(kNone);
    std::string_view key, value;
    if (!header || !ParseKeyLine(*body.back(), &key, &value)) return;
    auto [found, added] = keys.try_emplace(AsciiLower(key), body.size() - 1);
    if (added) return;
    size_t last = found->second;
    while (nextSame[last] != kNone) last = nextSame[last];
    nextSame[last] = body.size() - 1;
  }

  void SplitOffTail() {
    while (!body.empty() && IsBlankLine(*body.back())) {
      tail.push_front(std::move(*body.back()));
      body.pop_back();
      nextSame.pop_back();
    }
  }
};

Section SectionWithHeader(std::string header) {
  Section section;
  section.header = std::move(header);
  return section;
}

std::string Cut(std::string_view text, size_t bufferSize) {
  if (bufferSize == 0) return std::string();
  return std::string(text.substr(0, bufferSize - 1));
}

// The line end of the first line decides the style of the whole file.
std::string LineEndOf(std::string_view text) {
  size_t newline = text.find('\n');
  if (newline == text.npos) return "\r\n";
  return (newline > 0 && text[newline - 1] == '\r') ? "\r\n" : "\n";
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(bytes->data(), size);
  bytes->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace

struct ProfileDocument::Impl {
  std::vector<Section> sections{Section{}};               // [0]: lines above any header
  std::unordered_map<std::string, size_t> sectionByName;  // folded name -> first section
  std::string lineEnd = "\r\n";
  size_t sizeHint = 0;  // what Text() reserves: the file's size with room for some growth

  void AddLine(std::string_view line) {
    std::string_view name;
    if (ParseSectionHeader(line, &name)) {
      sectionByName.try_emplace(AsciiLower(name), sections.size());
      sections.push_back(SectionWithHeader(std::string(line)));
      return;
    }
    sections.back().AddLine(std::string(line));
  }

  void Parse(std::string_view text) {
    lineEnd = LineEndOf(text);
    sizeHint = text.size() + text.size() / 8;
    while (!text.empty()) {
      size_t newline = text.find('\n');
      std::string_view line = text.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      AddLine(line);
      text.remove_prefix(newline == text.npos ? text.size() : newline + 1);
    }
    for (Section& section : sections) section.SplitOffTail();
  }

  const Section* Find(const std::string& name) const {
    auto found = sectionByName.find(AsciiLower(TrimBlanks(name)));
    return found == sectionByName.end() ? nullptr : &sections[found->second];
  }
  Section* Find(const std::string& name) {
    return const_cast<Section*>(std::as_const(*this).Find(name));
  }

  Section& FindOrAppend(const std::string& name) {
    if (Section* section = Find(name)) return *section;
    const std::string_view trimmed = TrimBlanks(name);
    sectionByName.emplace(AsciiLower(trimmed), sections.size());
    std::string header = "[";
    sections.push_back(SectionWithHeader(header.append(trimmed).append("]")));
    return sections.back();
  }
};

ProfileDocument::ProfileDocument() : impl_(std::make_unique<Impl>()) {}
ProfileDocument::~ProfileDocument() = default;
ProfileDocument::ProfileDocument(const ProfileDocument& other)
    : path_(other.path_), impl_(std::make_unique<Impl>(*other.impl_)) {}
ProfileDocument& ProfileDocument::operator=(const ProfileDocument& other) {
  if (this != &other) *this = ProfileDocument(other);
  return *this;
}
ProfileDocument::ProfileDocument(ProfileDocument&& other) noexcept = default;
ProfileDocument& ProfileDocument::operator=(ProfileDocument&& other) noexcept = default;

ProfileDocument ProfileDocument::Load(const std::string& path) {
  ProfileDocument document;
  document.path_ = path;
  std::string bytes;
  if (ReadWholeFile(path, &bytes)) document.impl_->Parse(bytes);
  return document;
}

std::string ProfileDocument::Get(const std::string& section, const std::string& key,
                                 const std::string& def, size_t bufferSize) const {
  const Section* found = impl_ ? impl_->Find(section) : nullptr;
  const size_t position = found ? found->Position(AsciiLower(TrimBlanks(key))) : kNone;
  if (position == kNone) return Cut(def, bufferSize);
  std::string_view name, value;
  ParseKeyLine(*found->body[position], &name, &value);
  return Cut(UnquoteValue(value), bufferSize);
}

bool ProfileDocument::Set(const std::string& section, const std::string& key,
                          const std::optional<std::string>& value) {
  if (!IsWritableSection(section) || !IsWritableKey(key) || (value && !IsWritableValue(*value))) {
    return false;
  }
  if (!impl_) impl_ = std::make_unique<Impl>();
  const std::string foldedKey = AsciiLower(TrimBlanks(key));
  Section* found = value ? &impl_->FindOrAppend(section) : impl_->Find(section);
  if (!found) return true;  // nothing to delete
  if (value) {
    found->Write(found->keys.try_emplace(foldedKey, kNone).first, TrimBlanks(key), *value);
    return true;
  }
  auto existing = found->keys.find(foldedKey);
  if (existing != found->keys.end() && existing->second != kNone) found->Delete(existing);
  return true;
}

// The steps of Set(section, key, nullopt) and Set(section, key, value) for every key in
// turn, with the section found once and the names built in place: a list of thousands
// of entries costs one pass instead of two lookups of everything per entry.
bool ProfileDocument::RewriteNumberedKeys(const std::string& section, const std::string& prefix,
                                          const std::vector<std::string>& values) {
  if (!IsWritableSection(section)) return false;
  if (!impl_) impl_ = std::make_unique<Impl>();
  Section* found = impl_->Find(section);
  std::string key = prefix, folded;
  for (size_t n = 1; n <= values.size(); ++n) {
    key.resize(prefix.size());
    key.append(std::to_string(n));
    if (!IsWritableKey(key)) continue;  // both writes would refuse it
    const std::string_view trimmed = TrimBlanks(key);
    folded.assign(trimmed);
    for (char& c : folded) c = AsciiLower(c);
    const std::string& value = values[n - 1];
    const bool writable = IsWritableValue(value);  // else deleted, and the write refused
    if (!found && !writable) continue;
    if (!found) found = &impl_->FindOrAppend(section);
    // One lookup serves the delete and the write; an entry without a line reads as absent.
    auto entry = found->keys.try_emplace(folded, kNone).first;
    if (entry->second != kNone) found->Delete(entry);
    if (writable) found->Write(entry, trimmed, value);
  }
  return true;
}

std::string ProfileDocument::Text() const {
  std::string text;
  if (!impl_) return text;
  text.reserve(impl_->sizeHint);
  const std::string& end = impl_->lineEnd;
  for (const Section& section : impl_->sections) {
    if (section.header) text.append(*section.header).append(end);
    for (const auto& line : section.body) {
      if (line) text.append(*line).append(end);
    }
    for (const std::string& line : section.tail) text.append(line).append(end);
  }
  return text;
}

bool ProfileDocument::Save() const { return ReplaceFileAtomically(path_, Text()); }

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& def, size_t bufferSize) {
  return ProfileDocument::Load(path).Get(section, key, def, bufferSize);
}

// A write that changes nothing (deleting a key that is not there) leaves the file alone,
// and in particular does not create it.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::optional<std::string>& value) {
  ProfileDocument document = ProfileDocument::Load(path);
  const std::string before = document.Text();
  if (!document.Set(section, key, value)) return false;
  const std::string after = document.Text();
  return after == before || ReplaceFileAtomically(path, after);
}

}  // namespace platform
