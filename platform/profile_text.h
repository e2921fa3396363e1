// How a profile document holds its text: every line is a place in one of two buffers
// that only grow, and each section finds its keys through an index of such places.
// Used by ProfileDocument only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/profile_line.h"

namespace platform::profile_text {

inline constexpr size_t kNone = static_cast<size_t>(-1);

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

inline Line MakeLine(size_t offset, size_t size, bool written) {
  return Line{offset, written, 1, size};
}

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
inline uint64_t FoldedHash(std::string_view name) {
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

}  // namespace platform::profile_text
