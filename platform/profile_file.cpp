#include "platform/profile_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/piece_writer.h"
#include "platform/profile_line.h"
#include "platform/profile_numbered_keys.h"
#include "platform/profile_section.h"
#include "platform/profile_text.h"

namespace platform {
namespace {

using profile_text::FoldedHash;
using profile_text::KeyIndex;
using profile_text::kNone;
using profile_text::Line;
using profile_text::LineText;
using profile_text::MakeLine;
using profile_text::RewriteUniqueNumberedKeys;
using profile_text::Section;

// Calls f(line) for each line of the file without its line end; a last line without one
// counts.
template <typename F>
void ForEachLine(std::string_view all, F f) {
  const char* const first = all.data();
  const char* const last = first + all.size();
  for (const char* start = first; start < last;) {
    const void* newline = std::memchr(start, '\n', static_cast<size_t>(last - start));
    const char* stop = newline ? static_cast<const char*>(newline) : last;
    const char* end = (stop > start && stop[-1] == '\r') ? stop - 1 : stop;
    f(MakeLine(static_cast<size_t>(start - first), static_cast<size_t>(end - start), false));
    start = stop + 1;
  }
}

// Capacity for at least count elements, growing at least twice over so that many small
// reservations in a row still cost amortised constant time per element.
template <typename Buffer>
void Ensure(Buffer& buffer, size_t count) {
  if (count > buffer.capacity()) buffer.reserve(std::max(count, buffer.capacity() * 2));
}

// Room for the text of the lines a list rewrite may add, made once rather than grown
// step by step through thousands of lines. An eighth more lets a short list written
// after a long one fit without moving the long one's text (room never touched costs
// no memory).
void ReserveForRewrite(LineText& text, const std::string& prefix,
                       const std::vector<std::string>& values) {
  const size_t keySize = prefix.size() + std::to_string(values.size()).size() + 1 + text.end.size();
  size_t bytes = 0;
  for (const std::string& value : values) bytes += keySize + value.size();
  Ensure(text.written, text.written.size() + bytes + bytes / 8);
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
  size_t sizeHint = 0;  // what Text() reserves: the file's size with room for some growth

  // Two passes over the text: the first counts the lines of each section, so that the
  // second stores each line once into room made for it.
  void Parse(std::string bytes) {
    text.loaded = std::move(bytes);
    text.end = LineEndOf(text.loaded);
    sizeHint = text.loaded.size() + text.loaded.size() / 8;
    const std::vector<size_t> counts = CountLines();
    sections.reserve(counts.size());
    sections.front().body.reserve(counts.front());
    std::vector<Line>* body = &sections.front().body;
    ForEachLine(text.loaded, [&](Line line) {
      if (!IsHeader(line)) {
        body->push_back(line);
        return;
      }
      std::string_view name;
      ParseSectionHeader(text.View(line), &name);
      sections.back().Finish(text);
      sectionByName.try_emplace(AsciiLower(name), sections.size());
      sections.emplace_back().header = line;
      body = &sections.back().body;
      body->reserve(counts[sections.size() - 1]);
    });
    sections.back().Finish(text);
  }

  // The number of lines above the first header and in each section after it.
  std::vector<size_t> CountLines() const {
    std::vector<size_t> counts;
    size_t count = 0;
    ForEachLine(text.loaded, [&](Line line) {
      if (!IsHeader(line)) {
        ++count;
        return;
      }
      counts.push_back(count);
      count = 0;
    });
    counts.push_back(count);
    return counts;
  }

  // Most lines are settled by their first character that is not blank, without a call.
  bool IsHeader(Line line) const {
    const std::string_view view(text.loaded.data() + line.offset, line.size);
    std::string_view name;
    return MayBeHeader(view) && ParseSectionHeader(view, &name);
  }

  // Calls out(bytes) with the document's text in order, in pieces as long as the lines
  // lie one after the other in their buffer: a few pieces for a file as the programs
  // write it, however many lines it has.
  template <typename Out>
  void EachPiece(Out out) const {
    const char* runBegin = nullptr;
    const char* runEnd = nullptr;
    auto add = [&](Line line) {
      const char* begin = text.Data(line);
      const bool ended = text.EndFollows(line);
      if (ended && begin == runEnd) {
        runEnd += line.size + text.end.size();
        return;
      }
      if (runBegin != runEnd) out(std::string_view(runBegin, runEnd - runBegin));
      if (ended) {
        runBegin = begin;
        runEnd = begin + line.size + text.end.size();
      } else {
        runBegin = runEnd = nullptr;
        out(std::string_view(begin, line.size)), out(text.end);
      }
    };
    for (const Section& section : sections) {
      if (section.header) add(*section.header);
      for (Line line : section.body) {
        if (line.present) add(line);
      }
      for (Line line : section.tail) add(line);
    }
    if (runBegin != runEnd) out(std::string_view(runBegin, runEnd - runBegin));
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
    const Line header = text.WriteHeader(trimmed);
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
  Section* found = value ? &impl_->FindOrAppend(section) : impl_->Find(section);
  if (!found) return true;  // nothing to delete
  found->Set(impl_->text, TrimBlanks(key), value);
  return true;
}

// The steps of Set(section, key, nullopt) and Set(section, key, value) for every key in
// turn, with the section found once and the names built in place: a list of thousands
// of entries costs one pass instead of two lookups of everything per entry. A section
// with each of the keys at most once needs not even its index.
bool ProfileDocument::RewriteNumberedKeys(const std::string& section, const std::string& prefix,
                                          const std::vector<std::string>& values) {
  if (!IsWritableSection(section)) return false;
  if (values.empty()) return true;
  if (!impl_) impl_ = std::make_unique<Impl>();
  Section* found = impl_->Find(section);
  ReserveForRewrite(impl_->text, prefix, values);
  if (found) {
    if (RewriteUniqueNumberedKeys(impl_->text, *found, prefix, values)) return true;
    Ensure(found->body, found->body.size() + values.size());
  }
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
    KeyIndex::Slot* slot = found->Find(impl_->text, trimmed, hash);
    found->Delete(slot);
    if (writable) found->Write(impl_->text, slot, trimmed, hash, value);
  }
  return true;
}

std::string ProfileDocument::Text() const {
  std::string out;
  if (!impl_) return out;
  out.reserve(impl_->sizeHint);
  impl_->EachPiece([&](std::string_view bytes) { out.append(bytes); });
  return out;
}

// The bytes of Text() go to the file straight from the document's buffers, a run of
// lines at a time: a file of thousands of lines is never copied whole once more, which
// costs more in fresh memory than the few extra writes do.
bool ProfileDocument::Save() const {
  DurableFile file(path_, DurableFile::Mode::Replace, 0644);
  PieceWriter writer(file);
  if (impl_) impl_->EachPiece([&](std::string_view bytes) { writer.Write(bytes); });
  return writer.Finish() && file.Commit();
}

}  // namespace platform
