#include "mailfilter/store/history_file_format.h"

#include <cstring>

namespace store::history_format {
namespace {

// The reason's separator followed by the body mark: where the body begins.
constexpr std::string_view kBodyStart = "|||-*-*-||";

std::string_view NextField(std::string_view* rest) {
  size_t bar = rest->find('|');
  std::string_view field = rest->substr(0, bar);
  rest->remove_prefix(bar == std::string_view::npos ? rest->size() : bar + 1);
  return field;
}

size_t Find(std::string_view bytes, size_t from, std::string_view what) {
  const void* hit = ::memmem(bytes.data() + from, bytes.size() - from, what.data(), what.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - bytes.data())
             : std::string_view::npos;
}

// The record's text with every LF removed; scratch holds it when there was one.
std::string_view WithoutLf(std::string_view text, std::string* scratch) {
  if (std::memchr(text.data(), '\n', text.size()) == nullptr) return text;
  scratch->clear();
  scratch->reserve(text.size());
  for (char c : text)
    if (c != '\n') scratch->push_back(c);
  return *scratch;
}

bool OnlyLineBreaks(std::string_view text) {
  return text.find_first_not_of("\r\n") == std::string_view::npos;
}

}  // namespace

void AppendEncoded(const HistoryRecord& record, std::string* out) {
  out->append(record.date).append("|");
  out->append(record.from).append("|");
  out->append(record.subject).append("|");
  out->append(record.reason).append("|");
  out->append(kBodyMark).append(record.body).append(" ");
  out->append(kEndMark).append("\r\n");
}

std::string Encode(const std::vector<HistoryRecord>& records) {
  size_t size = 0;
  for (const HistoryRecord& r : records)
    size += r.date.size() + r.from.size() + r.subject.size() + r.reason.size() + r.body.size() + 4 +
            kBodyMark.size() + 1 + kEndMark.size() + 2;
  std::string out;
  out.reserve(size);
  for (const HistoryRecord& record : records) AppendEncoded(record, &out);
  return out;
}

HistoryRecord SplitRecord(std::string_view text) {
  HistoryRecord record;
  record.date = NextField(&text);
  record.from = NextField(&text);
  size_t bodyStart = text.find(kBodyStart);
  if (bodyStart == std::string_view::npos) {
    // No body mark: a record cut short before its body. Read as the fields run.
    record.subject = NextField(&text);
    record.reason = NextField(&text);
    size_t lastBar = text.rfind('|');
    record.body = text.substr(lastBar == std::string_view::npos ? 0 : lastBar + 1);
    return record;
  }
  record.body = text.substr(bodyStart + kBodyStart.size());
  std::string_view head = text.substr(0, bodyStart);  // subject "|" reason
  size_t lastBar = head.rfind('|');
  record.subject = head.substr(0, lastBar);
  if (lastBar != std::string_view::npos) record.reason = head.substr(lastBar + 1);
  return record;
}

std::vector<HistoryRecord> Decode(std::string_view bytes) {
  std::vector<HistoryRecord> records;
  std::string scratch;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t mark = Find(bytes, pos, kEndMark);
    std::string_view text;
    if (mark == std::string_view::npos) {
      text = bytes.substr(pos);
      pos = bytes.size();
      if (OnlyLineBreaks(text)) break;
    } else {
      text = bytes.substr(pos, mark - pos);
      if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      // The rest of the end mark's line belongs to no record.
      const void* lf = std::memchr(bytes.data() + mark, '\n', bytes.size() - mark);
      pos =
          lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : bytes.size();
    }
    records.push_back(SplitRecord(WithoutLf(text, &scratch)));
  }
  return records;
}

}  // namespace store::history_format
