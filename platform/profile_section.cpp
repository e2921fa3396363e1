#include "platform/profile_section.h"

#include <utility>

#include "platform/ascii_case.h"
#include "platform/profile_line.h"

namespace platform::profile_text {
namespace {

// Adds the line at position to the keys, behind the key's last line when it has some.
void IndexLine(SectionKeys& index, const LineText& text, const std::vector<Line>& body,
               size_t position) {
  std::string_view key, value;
  if (!ParseKeyLine(text.View(body[position]), &key, &value)) return;
  const uint64_t hash = FoldedHash(key);
  KeyIndex::Slot* slot = index.keys.Find(text, key, hash);
  if (!slot) {
    index.keys.Insert(text.Within(body[position], key), hash, position);
    return;
  }
  size_t last = slot->position;
  for (auto next = index.nextSame.find(last); next != index.nextSame.end();
       next = index.nextSame.find(last)) {
    last = next->second;
  }
  index.nextSame[last] = position;
}

}  // namespace

void SectionKeys::Build(const LineText& text, const std::vector<Line>& body) {
  keys = KeyIndex();
  keys.Reserve(body.size());
  nextSame.clear();
  for (size_t i = 0; i < body.size(); ++i)
    if (body[i].present) IndexLine(*this, text, body, i);
}

OnDemandKeys::OnDemandKeys(const OnDemandKeys& other) {
  std::lock_guard lock(other.mutex_);  // a reader may be building the source's index
  keys_ = other.keys_;
  built_.store(other.built_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

OnDemandKeys::OnDemandKeys(OnDemandKeys&& other) noexcept
    : keys_(std::move(other.keys_)), built_(other.built_.load(std::memory_order_relaxed)) {
  other.built_.store(false, std::memory_order_relaxed);
}

// Checked once without the lock so that reads of a built index never wait.
const SectionKeys& OnDemandKeys::Get(const LineText& text, const std::vector<Line>& body) const {
  if (Built()) return keys_;
  std::lock_guard lock(mutex_);
  if (!built_.load(std::memory_order_relaxed)) {
    keys_.Build(text, body);
    built_.store(true, std::memory_order_release);
  }
  return keys_;
}

SectionKeys& OnDemandKeys::Get(const LineText& text, const std::vector<Line>& body) {
  std::as_const(*this).Get(text, body);
  return keys_;
}

void OnDemandKeys::Drop() {
  keys_ = SectionKeys();
  built_.store(false, std::memory_order_relaxed);
}

size_t Section::Position(const LineText& text, std::string_view trimmedKey) const {
  const KeyIndex::Slot* slot =
      keys_.Get(text, body).keys.Find(text, trimmedKey, FoldedHash(trimmedKey));
  return slot ? slot->position : kNone;
}

KeyIndex::Slot* Section::Find(const LineText& text, std::string_view trimmedKey, uint64_t hash) {
  return keys_.Get(text, body).keys.Find(text, trimmedKey, hash);
}

// The first write to a section without an index finds its key by one pass over the
// lines, which costs less than indexing thousands of keys for one write (the count key
// of a list about to be rewritten); the second builds the index, so that many writes
// cost no more than they would with it.
void Section::Set(LineText& text, std::string_view trimmedKey,
                  const std::optional<std::string>& value) {
  if (!keys_.Built() && !scanned_) {
    scanned_ = true;
    const size_t position = Scan(text, trimmedKey);
    if (!value) {
      if (position != kNone) body[position].present = false;
    } else if (position != kNone) {
      WriteInPlace(text, position, *value);
    } else {
      Append(text, text.Write(trimmedKey, *value));
    }
    return;
  }
  const uint64_t hash = FoldedHash(trimmedKey);
  KeyIndex::Slot* slot = Find(text, trimmedKey, hash);
  if (value) {
    Write(text, slot, trimmedKey, hash, *value);
  } else {
    Delete(slot);
  }
}

// The chain entry of the deleted line goes with it: its position may be taken by a new
// line once the end of the body is split off, which must not inherit the old chain.
void Section::Delete(KeyIndex::Slot* slot) {
  if (!slot || slot->position == kNone) return;
  body[slot->position].present = false;
  SectionKeys& index = *keys_.IfBuilt();  // a slot comes from a built index
  auto next = index.nextSame.find(slot->position);
  if (next == index.nextSame.end()) {
    slot->position = kNone;
    return;
  }
  slot->position = next->second;
  index.nextSame.erase(next);
}

void Section::Write(LineText& text, KeyIndex::Slot* slot, std::string_view trimmedKey,
                    uint64_t hash, std::string_view value) {
  if (slot && slot->position != kNone) {
    WriteInPlace(text, slot->position, value);
    return;
  }
  const Line line = text.Write(trimmedKey, value);
  const size_t position = Append(text, line);
  if (slot) {
    slot->position = position;
  } else if (SectionKeys* index = keys_.IfBuilt()) {
    index->keys.Insert(MakeLine(line.offset, trimmedKey.size(), true), hash, position);
  }
}

size_t Section::Append(const LineText& text, Line line) {
  SplitOffTail(text);
  body.push_back(line);
  return body.size() - 1;
}

void Section::SplitOffTail(const LineText& text) {
  while (!body.empty() && (!body.back().present || IsBlankLine(text.View(body.back())))) {
    if (body.back().present) tail.push_front(body.back());
    body.pop_back();
  }
}

void Section::WriteInPlace(LineText& text, size_t position, std::string_view value) {
  Line& line = body[position];
  std::string_view name, old;
  ParseKeyLine(text.View(line), &name, &old);
  line = text.Write(text.Within(line, name), value);
}

// The first line still there whose key is trimmedKey, the one readers see.
size_t Section::Scan(const LineText& text, std::string_view trimmedKey) const {
  for (size_t i = 0; i < body.size(); ++i) {
    std::string_view key, value;
    if (body[i].present && ParseKeyLine(text.View(body[i]), &key, &value) &&
        EqualsIgnoringCase(key, trimmedKey)) {
      return i;
    }
  }
  return kNone;
}

}  // namespace platform::profile_text
