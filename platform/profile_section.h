// One section of a profile document: its lines in file order and the index of its keys,
// which is built when a lookup first needs it. Used by ProfileDocument only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile_text.h"

namespace platform::profile_text {

// Each key of a section to the position in the body of its first line, which is the one
// readers see, and per line of a key the file has more than once the next line of that
// key. Rare, so the chains are kept apart rather than widening every line.
struct SectionKeys {
  KeyIndex keys;
  std::unordered_map<size_t, size_t> nextSame;

  // From the lines still there, in file order.
  void Build(const LineText& text, const std::vector<Line>& body);
};

// SectionKeys made on first use rather than with the parse: a file loaded to rewrite a
// list of thousands of keys never indexes that list. A loaded document is read from many
// threads at once (the language files), so a const lookup builds under a lock; writes
// have the document to themselves and so does a copy's source.
class OnDemandKeys {
 public:
  OnDemandKeys() = default;
  OnDemandKeys(const OnDemandKeys& other);
  OnDemandKeys(OnDemandKeys&& other) noexcept;
  OnDemandKeys& operator=(const OnDemandKeys&) = delete;
  OnDemandKeys& operator=(OnDemandKeys&&) = delete;

  bool Built() const { return built_.load(std::memory_order_acquire); }
  const SectionKeys& Get(const LineText& text, const std::vector<Line>& body) const;
  SectionKeys& Get(const LineText& text, const std::vector<Line>& body);
  // null when none is built, which a write then need not keep up to date.
  SectionKeys* IfBuilt() { return Built() ? &keys_ : nullptr; }
  // For lines changed behind the index's back: the next lookup builds it again.
  void Drop();

 private:
  mutable SectionKeys keys_;
  mutable std::atomic<bool> built_{false};
  mutable std::mutex mutex_;
};

// One section as the file holds it. Lines are kept in file order; a deleted key leaves
// an empty slot so that the positions in the index stay valid, and the blank lines that
// end the section are kept apart because a new key goes in before them.
class Section {
 public:
  std::optional<Line> header;  // none for the lines above the first one
  std::vector<Line> body;
  std::deque<Line> tail;  // blank lines before the next header

  // The position of the key's line that readers see, or kNone. Safe on many threads.
  size_t Position(const LineText& text, std::string_view trimmedKey) const;

  // The key's entry in the index, built for it if need be; null when it has none.
  KeyIndex::Slot* Find(const LineText& text, std::string_view trimmedKey, uint64_t hash);

  // What a Set of the document does in this section; nullopt deletes the key.
  void Set(LineText& text, std::string_view trimmedKey, const std::optional<std::string>& value);

  // The key's next line, if the file has the key twice, becomes the one readers see.
  void Delete(KeyIndex::Slot* slot);

  // Gives the key a value: in its line that readers see, which keeps the spelling the
  // file gave the key, or in a new line at the end when the key is not there.
  // slot is the key's entry in the index, or null when it has none.
  void Write(LineText& text, KeyIndex::Slot* slot, std::string_view trimmedKey, uint64_t hash,
             std::string_view value);

  // A new key goes after the section's last line that is still there and not blank,
  // which is where a writer working on the file's text would put it.
  size_t Append(const LineText& text, Line line);

  // Moves the blank lines at the end of the body to the front of the tail, and drops the
  // deleted slots among them.
  void SplitOffTail(const LineText& text);

  // Once all the lines between this section's header and the next one are in.
  void Finish(const LineText& text) { SplitOffTail(text); }

  // After the lines were changed without the index.
  void DropIndex() { keys_.Drop(); }

 private:
  void WriteInPlace(LineText& text, size_t position, std::string_view value);
  size_t Scan(const LineText& text, std::string_view trimmedKey) const;

  OnDemandKeys keys_;
  bool scanned_ = false;  // a write has found its key without the index
};

}  // namespace platform::profile_text
