#include "platform/profile_numbered_keys.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ascii_case.h"
#include "platform/profile_line.h"

namespace platform::profile_text {
namespace {

// n when line is a key line of prefix + n, with n in decimal as std::to_string writes it
// (no sign, no leading zero) and 1 <= n <= count; 0 for any other line. The prefix
// (given in lower case) compares without regard to letter case, as the index compares
// whole keys. For a prefix that makes writable keys this is the key ParseKeyLine reads,
// without a search for the "=" in every line: the key is the text before the first "="
// less the blanks around it, and neither the prefix nor the digits hold an "=" or start
// a header.
size_t NumberOf(std::string_view line, std::string_view lowerPrefix, size_t count) {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end && IsBlank(*p)) ++p;
  if (static_cast<size_t>(end - p) <= lowerPrefix.size()) return 0;
  for (char c : lowerPrefix) {
    if (AsciiLower(*p++) != c) return 0;
  }
  if (*p < '1' || *p > '9') return 0;
  size_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + static_cast<size_t>(*p - '0');
    if (n > count) return 0;  // before it could overflow
  }
  while (p < end && IsBlank(*p)) ++p;
  return p < end && *p == '=' ? n : 0;
}

// What the rewrite does to a line of the body.
enum class Fate : uint8_t {
  kStays,
  kEarly,  // a key deleted before the first write: gone when that write splits off the end
  kLate,   // a key deleted after it
};

// The fate of each line of the body, for keys 1 to count of which those up to early are
// deleted before the first write; false when a key is there twice.
bool FatesOf(const LineText& text, const Section& section, std::string_view prefix, size_t count,
             size_t early, std::vector<Fate>* fates) {
  fates->assign(section.body.size(), Fate::kStays);
  std::vector<uint8_t> seen(count + 1);
  const std::string lowerPrefix = AsciiLower(prefix);
  for (size_t i = 0; i < section.body.size(); ++i) {
    const Line line = section.body[i];
    if (!line.present) continue;
    const size_t n = NumberOf(std::string_view(text.Data(line), line.size), lowerPrefix, count);
    if (n == 0) continue;
    if (seen[n]) return false;
    seen[n] = true;
    (*fates)[i] = n <= early ? Fate::kEarly : Fate::kLate;
  }
  return true;
}

// Keeps the lines that are still there and stay. The index is built again from the body
// when next needed, so no position has to hold, and an emptied line only ever waits to
// be dropped: Text() skips it, and an append splits it off once it ends the body.
void DropGoneLines(Section& section, const std::vector<Fate>& fates) {
  size_t kept = 0;
  for (size_t i = 0; i < section.body.size(); ++i) {
    if (section.body[i].present && fates[i] == Fate::kStays) section.body[kept++] = section.body[i];
  }
  section.body.resize(kept);
}

// prefix + n + "=", counted up in place: cheaper than formatting each number afresh.
class NumberedKey {
 public:
  NumberedKey(std::string_view prefix, size_t n)
      : text_(std::string(prefix) + std::to_string(n) + "="), digitsAt_(prefix.size()) {}

  std::string_view Text() const { return text_; }

  void Next() {
    size_t i = text_.size() - 1;  // just past the last digit
    while (i > digitsAt_ && text_[i - 1] == '9') text_[--i] = '0';
    if (i == digitsAt_) {
      text_.insert(digitsAt_, 1, '1');  // 9 to 10, 99 to 100, ...
    } else {
      ++text_[i - 1];
    }
  }

 private:
  std::string text_;
  size_t digitsAt_;
};

// New lines go into room made once at the end of the written text: thousands of lines
// then cost a few copies each rather than an append, with its checks, for every part of
// every line. What is left of the room goes again at the end.
class WrittenRoom {
 public:
  WrittenRoom(LineText& text, size_t room) : text_(text), at_(text.written.size()) {
    text_.written.resize(at_ + room);
  }
  ~WrittenRoom() { text_.written.resize(at_); }
  WrittenRoom(const WrittenRoom&) = delete;
  WrittenRoom& operator=(const WrittenRoom&) = delete;

  Line Write(std::string_view keyAndEquals, std::string_view value) {
    const Line line = MakeLine(at_, keyAndEquals.size() + value.size(), true);
    Put(keyAndEquals);
    Put(value);
    Put(text_.end);
    return line;
  }

 private:
  void Put(std::string_view bytes) {
    std::memcpy(text_.written.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }

  LineText& text_;
  size_t at_;
};

// Room for the lines of values[from] on, whatever their number's length.
size_t RoomFor(const LineText& text, std::string_view prefix,
               const std::vector<std::string>& values, size_t from) {
  const size_t besidesValue =
      prefix.size() + std::to_string(values.size()).size() + 1 + text.end.size();
  size_t room = 0;
  for (size_t i = from; i < values.size(); ++i) room += besidesValue + values[i].size();
  return room;
}

size_t FirstWritable(const std::vector<std::string>& values) {
  size_t i = 0;
  while (i < values.size() && !IsWritableValue(values[i])) ++i;
  return i;
}

}  // namespace

// Key by key, with each key at most once: deleting prefix + n empties its line, writing
// it appends a new line. The first append splits the blank and emptied lines off the end
// of the body as it stands then, with the keys before it deleted and the later ones not
// yet; it leaves a key line last, so the later appends split off nothing and the later
// deletions only empty lines before the new ones.
bool RewriteUniqueNumberedKeys(LineText& text, Section& section, std::string_view prefix,
                               const std::vector<std::string>& values) {
  if (TrimBlanks(prefix) != prefix || !IsWritableKey(std::string(prefix) + "1")) return false;
  const size_t first = FirstWritable(values);  // values.size(): nothing is written
  std::vector<Fate> fates;
  if (!FatesOf(text, section, prefix, values.size(), first + 1, &fates)) return false;
  for (size_t i = 0; i < section.body.size(); ++i)
    if (fates[i] == Fate::kEarly) section.body[i].present = false;
  if (first < values.size()) section.SplitOffTail(text);
  DropGoneLines(section, fates);  // the body is a part of what it was: the fates still hold
  section.body.reserve(section.body.size() + values.size() - first);
  WrittenRoom room(text, RoomFor(text, prefix, values, first));
  NumberedKey key(prefix, first);
  for (size_t n = first + 1; n <= values.size(); ++n) {
    key.Next();
    const std::string& value = values[n - 1];
    if (IsWritableValue(value)) section.body.push_back(room.Write(key.Text(), value));
  }
  section.DropIndex();
  return true;
}

}  // namespace platform::profile_text
