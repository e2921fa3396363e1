#include "platform/profile_file.h"

#include <algorithm>
#include <cstdint>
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

// A line of the document as a place in one of its two buffers: the file as loaded, or
// the text of the lines written since. Neither buffer ever loses bytes, so a line stays
// valid however the buffers grow, and a file of thousands of lines costs no allocation
// per line.
struct Line {
  size_t offset : 62;
  size_t written : 1;  // in the buffer of written lines rather than the loaded file
  size_t present : 1;  // false for a deleted line or an unused slot of the key index
  size_t size;
};

Line MakeLine(size_t offset, size_t size, bool written) { return Line{offset, written, 1, size}; }

struct LineText {
  std::string loaded;
  std::string written;

  std::string_view View(Line line) const {
    const std::string& buffer = line.written ? written : loaded;
    return std::string_view(buffer).substr(line.offset, line.size);
  }

  // name=value as a new line. The name may lie in the written buffer itself, so it is
  // found again by place after the buffer has grown.
  Line Write(Line name, std::string_view value) {
    const Line line = MakeLine(written.size(), name.size + 1 + value.size(), true);
    written.reserve(written.size() + line.size);
    written.append(View(name)).append("=").append(value);
    return line;
  }
  Line Write(std::string_view name, std::string_view value) {
    const Line line = MakeLine(written.size(), name.size() + 1 + value.size(), true);
    written.append(name).append("=").append(value);
    return line;
  }

  // The place of part, a view into line's text.
  Line Within(Line line, std::string_view part) const {
    const size_t start = static_cast<size_t>(part.data() - View(line).data());
    return MakeLine(line.offset + start, part.size(), line.written);
  }
};

// Hashes a name as its lower-case spelling would hash, without making that spelling.
uint64_t FoldedHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
  // FNV's low bits, which pick the slot, follow the last characters only ("W1" to
  // "W5000" would crowd into a few runs of slots); the high bits mix them in.
  return hash ^ (hash >> 32);
}

// The keys of one section, each to the position in the body of its first line, which is
// the one readers see. Open addressing over names that are places in the document's
// text: a section of thousands of keys costs no allocation per key.
class KeyIndex {
 public:
  struct Slot {
    Line name{};  // not present: an unused slot
    uint64_t hash = 0;
    size_t position = kNone;  // kNone once deleted (the slot stays for a write-back)
  };

  Slot* Find(const LineText& text, std::string_view name, uint64_t hash) {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (!slot.name.present) return nullptr;
      if (slot.hash == hash && EqualsIgnoringCase(text.View(slot.name), name)) return &slot;
    }
  }
  const Slot* Find(const LineText& text, std::string_view name, uint64_t hash) const {
    return const_cast<KeyIndex*>(this)->Find(text, name, hash);
  }

  // Room for count keys without growing on the way; for an empty index.
  void Reserve(size_t count) {
    size_t size = 16;
    while (count * 4 > size * 3) size *= 2;
    slots_.assign(size, Slot{});
  }

  // name must not be in the index yet.
  void Insert(Line name, uint64_t hash, size_t position) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow(slots_.empty() ? 16 : slots_.size() * 2);
    Place(Slot{name, hash, position});
    ++count_;
  }

 private:
  size_t Mask() const { return slots_.size() - 1; }

  void Place(const Slot& slot) {
    size_t i = slot.hash & Mask();
    while (slots_[i].name.present) i = (i + 1) & Mask();
    slots_[i] = slot;
  }

  void Grow(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old)
      if (slot.name.present) Place(slot);
  }

  std::vector<Slot> slots_;  // a power of two in size, at most three quarters full
  size_t count_ = 0;
};

// One section as the file holds it. Lines are kept in file order; a deleted key leaves
// an empty slot so that the positions in the index stay valid, and the blank lines that
// end the section are kept apart because a new key goes in before them.
struct Section {
  std::optional<Line> header;  // none for the lines above the first one
  std::vector<Line> body;
  std::deque<Line> tail;  // blank lines before the next header
  KeyIndex keys;
  // Per body line of a key the file has more than once: the next line of that key. Rare,
  // so kept apart rather than widening every line.
  std::unordered_map<size_t, size_t> nextSame;

  size_t NextSame(size_t position) const {
    if (nextSame.empty()) return kNone;
    auto found = nextSame.find(position);
    return found == nextSame.end() ? kNone : found->second;
  }

  size_t Position(const LineText& text, std::string_view trimmedKey) const {
    const KeyIndex::Slot* slot = keys.Find(text, trimmedKey, FoldedHash(trimmedKey));
    return slot ? slot->position : kNone;
  }

  // Moves the blank lines at the end of the body to the front of the tail, and drops the
  // deleted slots among them.
  void SplitOffTail(const LineText& text) {
    while (!body.empty() && (!body.back().present || IsBlankLine(text.View(body.back())))) {
      if (body.back().present) tail.push_front(body.back());
      body.pop_back();
    }
  }

  // A new key goes after the section's last line that is still there and not blank,
  // which is where a writer working on the file's text would put it.
  size_t Append(const LineText& text, Line line) {
    SplitOffTail(text);
    body.push_back(line);
    return body.size() - 1;
  }

  // The key's next line, if the file has the key twice, becomes the one readers see.
  void Delete(KeyIndex::Slot* slot) {
    if (!slot || slot->position == kNone) return;
    body[slot->position].present = false;
    slot->position = NextSame(slot->position);
  }

  // Gives the key a value: in its line that readers see, which keeps the spelling the
  // file gave the key, or in a new line at the end when the key is not there.
  // slot is the key's entry in the index, or null when it has none.
  void Write(LineText& text, KeyIndex::Slot* slot, std::string_view trimmedKey, uint64_t hash,
             std::string_view value) {
    if (slot && slot->position != kNone) {
      Line& line = body[slot->position];
      std::string_view name, old;
      ParseKeyLine(text.View(line), &name, &old);
      line = text.Write(text.Within(line, name), value);
      return;
    }
    const Line line = text.Write(trimmedKey, value);
    const size_t position = Append(text, line);
    if (slot) {
      slot->position = position;
    } else {
      keys.Insert(MakeLine(line.offset, trimmedKey.size(), true), hash, position);
    }
  }

  // Indexes the keys once all the lines between this section's header and the next one
  // are in, with the index sized for them.
  void Finish(const LineText& text) {
    SplitOffTail(text);
    if (!header) return;  // the lines above the first header belong to no section
    keys.Reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) IndexLine(text, i);
  }

  void IndexLine(const LineText& text, size_t position) {
    std::string_view key, value;
    if (!ParseKeyLine(text.View(body[position]), &key, &value)) return;
    const uint64_t hash = FoldedHash(key);
    KeyIndex::Slot* slot = keys.Find(text, key, hash);
    if (!slot) {
      keys.Insert(text.Within(body[position], key), hash, position);
      return;
    }
    size_t last = slot->position;
    for (size_t next; (next = NextSame(last)) != kNone;) last = next;
    nextSame[last] = position;
  }
};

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
