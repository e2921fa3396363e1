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

// A line of the document as a place in one of its two buffers: the file as loaded, or
// the text of the lines written since. Neither buffer ever loses bytes, so a line stays
// valid however the buffers grow, and a file of thousands of lines costs no allocation
// per line.
struct Line {
  size_t offset = 0;
  size_t size = 0;
  bool written = false;  // in the buffer of written lines rather than the loaded file
};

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
    Line line{written.size(), name.size + 1 + value.size(), true};
    written.reserve(written.size() + line.size);
    written.append(View(name)).append("=").append(value);
    return line;
  }
  Line Write(std::string_view name, std::string_view value) {
    Line line{written.size(), name.size() + 1 + value.size(), true};
    written.append(name).append("=").append(value);
    return line;
  }

  // The place of part, a view into line's text.
  Line Within(Line line, std::string_view part) const {
    const size_t start = static_cast<size_t>(part.data() - View(line).data());
    return Line{line.offset + start, part.size(), line.written};
  }
};

// One line of a section's body with the next line of the same key, if the file has the
// key more than once.
struct BodyLine {
  std::optional<Line> text;  // nullopt: a deleted line
  size_t nextSame = kNone;
};

// One section as the file holds it. Lines are kept in file order; a deleted key leaves
// an empty slot so that the positions in the index stay valid, and the blank lines that
// end the section are kept apart because a new key goes in before them.
struct Section {
  std::optional<Line> header;  // none for the lines above the first one
  std::vector<BodyLine> body;
  std::deque<Line> tail;  // blank lines before the next header
  // Folded key -> position in body of its first line, which is the one readers see;
  // kNone once deleted (the entry stays, as a list save writes the key straight back).
  std::unordered_map<std::string, size_t> keys;

  size_t Position(const std::string& foldedKey) const {
    auto found = keys.find(foldedKey);
    return found == keys.end() ? kNone : found->second;
  }

  // Moves the blank lines at the end of the body to the front of the tail, and drops the
  // deleted slots among them.
  void SplitOffTail(const LineText& text) {
    while (!body.empty() && (!body.back().text || IsBlankLine(text.View(*body.back().text)))) {
      if (body.back().text) tail.push_front(*body.back().text);
      body.pop_back();
    }
  }

  // A new key goes after the section's last line that is still there and not blank,
  // which is where a writer working on the file's text would put it.
  void Append(const LineText& text, std::unordered_map<std::string, size_t>::iterator key,
              Line line) {
    SplitOffTail(text);
    key->second = body.size();
    body.push_back(BodyLine{line, kNone});
  }

  // The key's next line, if the file has the key twice, becomes the one readers see.
  void Delete(std::unordered_map<std::string, size_t>::iterator key) {
    body[key->second].text.reset();
    key->second = body[key->second].nextSame;
  }

  // Gives the key a value: in its line that readers see, which keeps the spelling the
  // file gave the key, or in a new line at the end when the key is not there.
  // key is the index entry of the key (kNone when it has no line).
  void Write(LineText& text, std::unordered_map<std::string, size_t>::iterator key,
             std::string_view trimmedKey, std::string_view value) {
    if (key->second == kNone) {
      Append(text, key, text.Write(trimmedKey, value));
      return;
    }
    std::optional<Line>& line = body[key->second].text;
    std::string_view name, old;
    ParseKeyLine(text.View(*line), &name, &old);
    line = text.Write(text.Within(*line, name), value);
  }

  void AddLine(const LineText& text, Line line, std::string& folded) {
    body.push_back(BodyLine{line, kNone});
    std::string_view key, value;
    if (!header || !ParseKeyLine(text.View(line), &key, &value)) return;
    folded.assign(key);
    for (char& c : folded) c = AsciiLower(c);
    auto [found, added] = keys.try_emplace(folded, body.size() - 1);
    if (added) return;
    size_t last = found->second;
    while (body[last].nextSame != kNone) last = body[last].nextSame;
    body[last].nextSame = body.size() - 1;
  }
};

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

  void AddLine(Line line, std::string& folded) {
    std::string_view name;
    if (ParseSectionHeader(text.View(line), &name)) {
      sectionByName.try_emplace(AsciiLower(name), sections.size());
      sections.emplace_back().header = line;
      return;
    }
    sections.back().AddLine(text, line, folded);
  }

  void Parse(std::string bytes) {
    text.loaded = std::move(bytes);
    const std::string_view all = text.loaded;
    lineEnd = LineEndOf(all);
    sizeHint = all.size() + all.size() / 8;
    std::string folded;
    for (size_t start = 0; start < all.size();) {
      size_t newline = all.find('\n', start);
      if (newline == all.npos) newline = all.size();
      size_t end = newline;
      if (end > start && all[end - 1] == '\r') --end;
      AddLine(Line{start, end - start, false}, folded);
      start = newline + 1;
    }
    for (Section& section : sections) section.SplitOffTail(text);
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
    const Line header{text.written.size(), trimmed.size() + 2, true};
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
  const size_t position = found ? found->Position(AsciiLower(TrimBlanks(key))) : kNone;
  if (position == kNone) return Cut(def, bufferSize);
  std::string_view name, value;
  ParseKeyLine(impl_->text.View(*found->body[position].text), &name, &value);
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
    found->Write(impl_->text, found->keys.try_emplace(foldedKey, kNone).first, TrimBlanks(key),
                 *value);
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
    if (writable) found->Write(impl_->text, entry, trimmed, value);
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
    for (const BodyLine& line : section.body) {
      if (line.text) out.append(text.View(*line.text)).append(end);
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
