// How a profile document holds its text: every line is a place in one of two buffers
// that only grow, and a section finds its keys through an index of such places.
// Used by ProfileDocument only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"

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
  std::string written;       // each line followed by end, as the file will have it
  std::string end = "\r\n";  // the line end of the document

  std::string_view View(Line line) const {
    const std::string& buffer = line.written ? written : loaded;
    return std::string_view(buffer).substr(line.offset, line.size);
  }

  // Whether the line's buffer has end right after it: always for a written line, and for
  // a loaded one whose file used the document's line end. Lines that lie one after the
  // other with their ends are one piece of the document's text.
  bool EndFollows(Line line) const {
    const std::string& buffer = line.written ? written : loaded;
    const size_t after = line.offset + line.size;
    if (buffer.size() - after < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
      if (buffer[after + i] != end[i]) return false;  // one or two bytes: no call for them
    }
    return true;
  }

  const char* Data(Line line) const {
    return (line.written ? written : loaded).data() + line.offset;
  }

  // name=value as a new line. The name may lie in the written buffer itself, so it is
  // found again by place after the buffer has grown.
  Line Write(Line name, std::string_view value) {
    const Line line = MakeLine(written.size(), name.size + 1 + value.size(), true);
    written.reserve(written.size() + line.size + end.size());
    written.append(View(name)).append(1, '=').append(value).append(end);
    return line;
  }
  Line Write(std::string_view name, std::string_view value) {
    const Line line = MakeLine(written.size(), name.size() + 1 + value.size(), true);
    written.append(name).append(1, '=').append(value).append(end);
    return line;
  }
  // "[name]" as a new line.
  Line WriteHeader(std::string_view name) {
    const Line line = MakeLine(written.size(), name.size() + 2, true);
    written.append(1, '[').append(name).append(1, ']').append(end);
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

}  // namespace platform::profile_text
