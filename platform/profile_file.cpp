#include "platform/profile_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/profile_line.h"
#include "platform/profile_text.h"

namespace platform {
namespace {

using profile_text::FoldedHash;
using profile_text::KeyIndex;
using profile_text::kNone;
using profile_text::Line;
using profile_text::LineText;
using profile_text::MakeLine;
using profile_text::Section;

// Calls f(line) for each line of the file without its line end; a last line without one
// counts.
template <typename F>
void ForEachLine(std::string_view all, F f) {
  for (size_t start = 0; start < all.size();) {
    size_t newline = all.find('\n', start);
    if (newline == all.npos) newline = all.size();
    size_t end = newline;
    if (end > start && all[end - 1] == '\r') --end;
    f(MakeLine(start, end - start, false));
    start = newline + 1;
  }
}

// Capacity for at least count elements, growing at least twice over so that many small
// reservations in a row still cost amortised constant time per element.
template <typename Buffer>
void Ensure(Buffer& buffer, size_t count) {
  if (count > buffer.capacity()) buffer.reserve(std::max(count, buffer.capacity() * 2));
}

// Room for the lines a list rewrite may add, made once rather than grown step by step
// through thousands of lines.
void ReserveForRewrite(LineText& text, Section& section, const std::string& prefix,
                       const std::vector<std::string>& values) {
  const size_t keySize = prefix.size() + std::to_string(values.size()).size() + 1;
  size_t bytes = 0;
  for (const std::string& value : values) bytes += keySize + value.size();
  Ensure(text.written, text.written.size() + bytes);
  Ensure(section.body, section.body.size() + values.size());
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
  LineText text;
  std::vector<Section> sections{Section{}};               // [0]: lines above any header
  std::unordered_map<std::string, size_t> sectionByName;  // folded name -> first section
  std::string lineEnd = "\r\n";
  size_t sizeHint = 0;  // what Text() reserves: the file's size with room for some growth

  // Two passes over the text: the first counts the lines of each section, so that the
  // second stores each line once into room made for it.
  void Parse(std::string bytes) {
    text.loaded = std::move(bytes);
    lineEnd = LineEndOf(text.loaded);
    sizeHint = text.loaded.size() + text.loaded.size() / 8;
    std::vector<size_t> counts{0};
    ForEachLine(text.loaded, [&](Line line) {
      if (IsHeader(line))
        counts.push_back(0);
      else
        ++counts.back();
    });
    sections.front().body.reserve(counts.front());
    ForEachLine(text.loaded, [&](Line line) {
      std::string_view name;
      if (!ParseSectionHeader(text.View(line), &name)) {
        sections.back().body.push_back(line);
        return;
      }
      sections.back().Finish(text);
      sectionByName.try_emplace(AsciiLower(name), sections.size());
      sections.emplace_back().header = line;
      sections.back().body.reserve(counts[sections.size() - 1]);
    });
    sections.back().Finish(text);
  }

  bool IsHeader(Line line) const {
    std::string_view name;
    return ParseSectionHeader(text.View(line), &name);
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
    const Line header = MakeLine(text.written.size(), trimmed.size() + 2, true);
    text.written.append("[").append(trimmed).append("]");
    sections.emplace_back().header = header;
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
  if (ReadWholeFile(path, &bytes)) document.impl_->Parse(std::move(bytes));
  return document;
}

std::string ProfileDocument::Get(const std::string& section, const std::string& key,
                                 const std::string& def, size_t bufferSize) const {
  const Section* found = impl_ ? impl_->Find(section) : nullptr;
  const size_t position = found ? found->Position(impl_->text, TrimBlanks(key)) : kNone;
  if (position == kNone) return Cut(def, bufferSize);
  std::string_view name, value;
  ParseKeyLine(impl_->text.View(found->body[position]), &name, &value);
  return Cut(UnquoteValue(value), bufferSize);
}

bool ProfileDocument::Set(const std::string& section, const std::string& key,
                          const std::optional<std::string>& value) {
  if (!IsWritableSection(section) || !IsWritableKey(key) || (value && !IsWritableValue(*value))) {
    return false;
  }
  if (!impl_) impl_ = std::make_unique<Impl>();
  const std::string_view trimmed = TrimBlanks(key);
  const uint64_t hash = FoldedHash(trimmed);
  Section* found = value ? &impl_->FindOrAppend(section) : impl_->Find(section);
  if (!found) return true;  // nothing to delete
  KeyIndex::Slot* slot = found->keys.Find(impl_->text, trimmed, hash);
  if (value) {
    found->Write(impl_->text, slot, trimmed, hash, *value);
  } else {
    found->Delete(slot);
  }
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
  if (found) ReserveForRewrite(impl_->text, *found, prefix, values);
  std::string key = prefix;
  for (size_t n = 1; n <= values.size(); ++n) {
    key.resize(prefix.size());
    key.append(std::to_string(n));
    if (!IsWritableKey(key)) continue;  // both writes would refuse it
    const std::string_view trimmed = TrimBlanks(key);
    const uint64_t hash = FoldedHash(trimmed);
    const std::string& value = values[n - 1];
    const bool writable = IsWritableValue(value);  // else deleted, and the write refused
    if (!found && !writable) continue;
    if (!found) found = &impl_->FindOrAppend(section);
    // One lookup serves the delete and the write.
    KeyIndex::Slot* slot = found->keys.Find(impl_->text, trimmed, hash);
    found->Delete(slot);
    if (writable) found->Write(impl_->text, slot, trimmed, hash, value);
  }
  return true;
}

std::string ProfileDocument::Text() const {
  std::string out;
  if (!impl_) return out;
  out.reserve(impl_->sizeHint);
  const LineText& text = impl_->text;
  const std::string& end = impl_->lineEnd;
  for (const Section& section : impl_->sections) {
    if (section.header) out.append(text.View(*section.header)).append(end);
    for (Line line : section.body) {
      if (line.present) out.append(text.View(line)).append(end);
    }
    for (Line line : section.tail) out.append(text.View(line)).append(end);
  }
  return out;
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
