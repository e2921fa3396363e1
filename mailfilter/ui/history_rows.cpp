#include "mailfilter/ui/history_rows.h"

#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/store/history_reason.h"

namespace ui {
namespace {

constexpr int kKeptTextId = 23001;
constexpr int kDeletedTextId = 23002;
constexpr size_t kWeekdayLength = 5;  // "Mon, "

}  // namespace

std::optional<platform::TimePoint> RecordDate(const store::HistoryRecord& record) {
  if (record.date.size() <= kWeekdayLength) return std::nullopt;
  return platform::ParseDateText(std::string_view(record.date).substr(kWeekdayLength));
}

bool PassesFilter(const store::HistoryRecord& record, const DateFilter& filter) {
  return PassesFilter(RecordDate(record), filter);
}

bool PassesFilter(std::optional<platform::TimePoint> date, const DateFilter& filter) {
  if (!date) return true;
  switch (filter.mode) {
    case DateFilterMode::Before:
      return *date <= filter.first;
    case DateFilterMode::After:
      return platform::LocalMidnight(*date) >= platform::LocalMidnight(filter.first);
    case DateFilterMode::Between:
      return *date >= filter.first && *date <= filter.second;
  }
  return true;
}

HistoryRow RowOf(const store::HistoryRecord& record, const lang::LanguageTexts& texts) {
  // The record keeps the header bytes as they came; a person reads them decoded.
  HistoryRow row{
      record.date, mime::DisplayHeader(record.from), mime::DisplayHeader(record.subject), {}, {}};
  bool deleted = !record.reason.empty();
  row.status = deleted ? texts.GetText(kDeletedTextId, "Deleted")
                       : texts.GetText(kKeptTextId, "Exist at the server");
  if (deleted) {
    row.reason = store::ReasonIdText(texts, record.reason);
  }
  return row;
}

std::string DisplayLineBreaks(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r') {
      text += body[i];
    } else if (i + 1 == body.size() || body[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

std::string StripTags(const std::string& body) {
  std::string result;
  result.reserve(body.size());
  size_t from = 0;
  while (from < body.size()) {
    size_t open = body.find('<', from);
    size_t close = open == std::string::npos ? std::string::npos : body.find('>', open);
    if (close == std::string::npos) break;
    result.append(body, from, open - from);
    from = close + 1;
  }
  result.append(body, from, std::string::npos);
  return result;
}

}  // namespace ui
