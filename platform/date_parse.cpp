// ParseDateText: the lenient reading of a calendar date.
//
// A date is exactly three fields (day, month, year) separated by blanks, "/", "-", "."
// or ",", with nothing else around them but blanks. The month is either a number or a
// name: English names and their three-letter forms always, plus the locale's own. Any
// other character (a time's ":", a stray letter) makes the whole text unreadable, so a
// date header cut in the wrong place ("ar 2004 10:1") is refused instead of being read
// as some other day.
#include <langinfo.h>
#include <time.h>

#include <array>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/locale_date.h"
#include "platform/user_locale.h"

namespace platform {
namespace {

constexpr std::array<const char*, 12> kEnglishMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

struct Field {
  std::string_view text;
  bool numeric;
};

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '/' || c == '-' || c == '.' || c == ',';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of other scripts count as letters, for month names such as "févr." in UTF-8.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

// The fields of text; empty when a field mixes digits with letters or holds anything
// else.
std::vector<Field> SplitFields(std::string_view text) {
  std::vector<Field> fields;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    const bool numeric = IsDigit(text[i]);
    while (i < text.size() && !IsSeparator(text[i])) {
      if (numeric ? !IsDigit(text[i]) : !IsLetter(text[i])) return {};
      ++i;
    }
    fields.push_back({text.substr(start, i - start), numeric});
  }
  return fields;
}

int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool SameName(std::string_view name, std::string_view candidate) {
  while (!candidate.empty() && candidate.back() == '.') candidate.remove_suffix(1);
  return !candidate.empty() && EqualsIgnoringCase(name, candidate);
}

// 1 to 12, or 0 when the name is no month's.
int MonthNumber(std::string_view name, locale_t locale) {
  static constexpr std::array<nl_item, 12> kLong = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                                    MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static constexpr std::array<nl_item, 12> kShort = {ABMON_1, ABMON_2,  ABMON_3,  ABMON_4,
                                                     ABMON_5, ABMON_6,  ABMON_7,  ABMON_8,
                                                     ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  for (int m = 0; m < 12; ++m) {
    const std::string_view english = kEnglishMonths[m];
    if (SameName(name, english) || SameName(name, english.substr(0, 3)) ||
        SameName(name, ::nl_langinfo_l(kLong[m], locale)) ||
        SameName(name, ::nl_langinfo_l(kShort[m], locale))) {
      return m + 1;
    }
  }
  return 0;
}

// Two-digit years fall in 1930 to 2029, the platform's usual window. Four-digit years
// start at 100, the earliest its dates reach.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

int YearOf(std::string_view digits) {
  if (digits.size() == 2) {
    int year = Number(digits);
    return year < 30 ? 2000 + year : 1900 + year;
  }
  if (digits.size() != 4) return 0;
  int year = Number(digits);
  return year >= 100 ? year : 0;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return (month == 2 && leap) ? 29 : kDays[month - 1];
}

// Which field holds day, month and year: a named month fixes its own place, a leading
// four-digit year means year-month-day, otherwise the locale's order decides.
std::string OrderOf(const std::vector<Field>& fields, locale_t locale) {
  int names = 0;
  for (const Field& field : fields) names += field.numeric ? 0 : 1;
  const bool yearFirst = fields[0].numeric && fields[0].text.size() == 4;
  if (names == 0) return yearFirst ? "YMD" : DateFieldOrder(locale);
  if (names > 1) return "";
  if (!fields[0].numeric) return "MDY";
  if (!fields[1].numeric) return yearFirst ? "YMD" : "DMY";
  return "";
}

}  // namespace

std::optional<TimePoint> ParseDateText(std::string_view text) {
  const std::vector<Field> fields = SplitFields(text);
  if (fields.size() != 3) return std::nullopt;
  const locale_t locale = UserTimeLocale();
  const std::string order = OrderOf(fields, locale);
  if (order.empty()) return std::nullopt;
  int day = 0, month = 0, year = 0;
  for (size_t i = 0; i < 3; ++i) {
    const Field& field = fields[i];
    const bool shortNumber = field.numeric && field.text.size() <= 2;
    if (order[i] == 'D') day = shortNumber ? Number(field.text) : 0;
    if (order[i] == 'Y') year = field.numeric ? YearOf(field.text) : 0;
    if (order[i] == 'M') {
      month =
          field.numeric ? (shortNumber ? Number(field.text) : 0) : MonthNumber(field.text, locale);
    }
  }
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  // A time point counts nanoseconds from 1970 and reaches about 292 years either way: a
  // year beyond ("6004", a typing slip in a forged header) is no date it can hold.
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(::mktime(&calendar));
}

}  // namespace platform
