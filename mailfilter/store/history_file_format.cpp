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

// A field of the raw record text, with every LF taken out (the file's breaks are read
// back without them). Fields split the same way before and after, as LF is no "|".
void AssignWithoutLf(std::string* field, std::string_view raw) {
  const char* lf = static_cast<const char*>(std::memchr(raw.data(), '\n', raw.size()));
  if (lf == nullptr) {
    field->assign(raw);
    return;
  }
  field->clear();
  field->reserve(raw.size());
  while (lf != nullptr) {
    field->append(raw.data(), static_cast<size_t>(lf - raw.data()));
    raw.remove_prefix(static_cast<size_t>(lf - raw.data()) + 1);
    lf = static_cast<const char*>(std::memchr(raw.data(), '\n', raw.size()));
  }
  field->append(raw);
}

bool OnlyLineBreaks(std::string_view text) {
  return text.find_first_not_of("\r\n") == std::string_view::npos;
}

}  // namespace

std::string_view CapBody(std::string_view text) {
  if (text.size() <= kBodyCapBytes) return text;
  size_t cut = kBodyCapBytes;
  // text[cut] is the first byte left out: if it continues a character, the character
  // began before the cut and goes too. Mail that is not UTF-8 at all (a run of more
  // continuation bytes than a character has) is cut where it is.
  size_t back = cut;
  while (back > cut - 3 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
  if ((static_cast<unsigned char>(text[back]) & 0xC0) != 0x80) cut = back;
  // An end mark that the cut would split goes whole: a part of it at the end of the
  // body would stand right before the record's own end mark.
  const size_t from = cut - (kEndMark.size() - 1);
  size_t mark = text.substr(from, 2 * kEndMark.size() - 2).find(kEndMark);
  if (mark != std::string_view::npos) cut = from + mark;
  return text.substr(0, cut);
}

bool MayBeCut(uint64_t bodyBytes) {
  return bodyBytes <= kBodyCapBytes && bodyBytes + kBodyCutSlack >= kBodyCapBytes;
}

size_t BodyStart(std::string_view text) {
  std::string_view rest = text;
  NextField(&rest);  // the date
  NextField(&rest);  // the sender
  const size_t at = rest.find(kBodyStart);
  if (at == std::string_view::npos) return std::string_view::npos;
  return text.size() - rest.size() + at + kBodyStart.size();
}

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
  AssignWithoutLf(&record.date, NextField(&text));
  AssignWithoutLf(&record.from, NextField(&text));
  size_t bodyStart = text.find(kBodyStart);
  if (bodyStart == std::string_view::npos) {
    // No body mark: a record cut short before its body. Read as the fields run.
    AssignWithoutLf(&record.subject, NextField(&text));
    AssignWithoutLf(&record.reason, NextField(&text));
    size_t lastBar = text.rfind('|');
    AssignWithoutLf(&record.body, text.substr(lastBar == std::string_view::npos ? 0 : lastBar + 1));
    return record;
  }
  AssignWithoutLf(&record.body, text.substr(bodyStart + kBodyStart.size()));
  std::string_view head = text.substr(0, bodyStart);  // subject "|" reason
  size_t lastBar = head.rfind('|');
  AssignWithoutLf(&record.subject, head.substr(0, lastBar));
  if (lastBar != std::string_view::npos) AssignWithoutLf(&record.reason, head.substr(lastBar + 1));
  return record;
}

// The text of every record: from its first byte up to the space before its end mark,
// or to the end of the file for a last record without one.
std::vector<std::string_view> RecordTexts(std::string_view bytes) {
  std::vector<std::string_view> texts;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t mark = Find(bytes, pos, kEndMark);
    if (mark == std::string_view::npos) {
      std::string_view rest = bytes.substr(pos);
      if (!OnlyLineBreaks(rest)) texts.push_back(rest);
      break;
    }
    std::string_view text = bytes.substr(pos, mark - pos);
    if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    texts.push_back(text);
    // The rest of the end mark's line belongs to no record.
    const void* lf = std::memchr(bytes.data() + mark, '\n', bytes.size() - mark);
    pos = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : bytes.size();
  }
  return texts;
}

std::vector<HistoryRecord> Decode(std::string_view bytes) {
  // Splitting first lets the records be placed once, without the moves of a growing list.
  const std::vector<std::string_view> texts = RecordTexts(bytes);
  std::vector<HistoryRecord> records;
  records.reserve(texts.size());
  for (std::string_view text : texts) records.push_back(SplitRecord(text));
  return records;
}

}  // namespace store::history_format
