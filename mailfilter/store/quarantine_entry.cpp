#include "mailfilter/store/quarantine_entry.h"

#include <charconv>
#include <ctime>
#include <vector>

namespace store {
namespace {

constexpr size_t kFieldCount = 11;

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A backslash before anything but the four escapes stands for itself.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 't') {
      out += '\t';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == '\\') {
      out += '\\';
    } else {
      out += '\\';
      out += next;
    }
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t from = 0;;) {
    size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from));
    if (tab == std::string_view::npos) return fields;
    from = tab + 1;
  }
}

std::optional<uint64_t> ParseId(std::string_view text) {
  uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id == 0) return std::nullopt;
  return id;
}

// A copy's file must stay inside the quarantine folder, whatever the index says.
bool IsSafeRelativePath(std::string_view file) {
  if (file.empty() || file.front() == '/') return false;
  for (size_t from = 0; from <= file.size();) {
    size_t slash = file.find('/', from);
    std::string_view part = file.substr(from, slash == file.npos ? file.npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == file.npos) break;
    from = slash + 1;
  }
  return true;
}

// The source's protocol, as the account file writes it: one capital letter.
bool IsProtocolLetter(std::string_view field) {
  return field.size() == 1 && field[0] >= 'A' && field[0] <= 'Z';
}

std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

}  // namespace

std::string FormatIndexLine(const QuarantineEntry& e) {
  const std::string fields[kFieldCount] = {
      std::to_string(e.id),          Escape(e.file),         Escape(e.source.accountName),
      std::string(1, e.source.kind), Escape(e.source.host),  Escape(e.source.user),
      UtcTimeText(e.savedAt),        Escape(e.record.date),  Escape(e.record.from),
      Escape(e.record.subject),      Escape(e.record.reason)};
  std::string line;
  for (size_t i = 0; i < kFieldCount; ++i) line += (i ? "\t" : "") + fields[i];
  return line + "\n";
}

std::optional<QuarantineEntry> ParseIndexLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> f = SplitTabs(line);
  if (f.size() != kFieldCount || !IsProtocolLetter(f[3])) return std::nullopt;
  std::optional<uint64_t> id = ParseId(f[0]);
  std::optional<int64_t> savedAt = ParseUtcTimeText(f[6]);
  if (!id || !savedAt) return std::nullopt;
  QuarantineEntry e;
  e.id = *id;
  e.file = Unescape(f[1]);
  if (!IsSafeRelativePath(e.file)) return std::nullopt;
  e.source = {Unescape(f[2]), f[3][0], Unescape(f[4]), Unescape(f[5])};
  e.savedAt = *savedAt;
  e.record.date = Unescape(f[7]);
  e.record.from = Unescape(f[8]);
  e.record.subject = Unescape(f[9]);
  e.record.reason = Unescape(f[10]);
  return e;
}

std::string UtcTimeText(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<int64_t> ParseUtcTimeText(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  auto number = [&](size_t at, size_t length, int* out) {
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, *out);
    return error == std::errc() && end == text.data() + at + length;
  };
  std::tm utc{};
  int year, month;
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &utc.tm_mday) ||
      !number(11, 2, &utc.tm_hour) || !number(14, 2, &utc.tm_min) || !number(17, 2, &utc.tm_sec))
    return std::nullopt;
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  return static_cast<int64_t>(timegm(&utc));
}

std::string RecordKey(const HistoryRecord& record) {
  std::string joined =
      WithoutLineBreaks(record.date + "|" + record.from + "|" + record.subject + "|");
  // The first three fields, as the history file would split them.
  size_t end = 0;
  for (int bars = 0; bars < 3; ++bars) end = joined.find('|', end) + 1;
  return joined.substr(0, end);
}

}  // namespace store
