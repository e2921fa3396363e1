#include "platform/locale_date.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

// glibc's newlocale keeps its copy of LOCPATH for good; that is the C library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using platform::TimePoint;

TimePoint Local(int year, int month, int day, int hour = 0, int minute = 0) {
  tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(::mktime(&calendar));
}

class LocaleDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("LC_TIME");
    ::unsetenv("LANG");
    ::setenv("LC_ALL", "C", 1);
  }
  void TearDown() override { ::unsetenv("LC_ALL"); }
};

TEST_F(LocaleDateTest, WeekdaysRunFromSundayToSaturday) {
  EXPECT_EQ(platform::DayOfWeek(Local(2024, 1, 7, 12)), 1);      // Sunday
  EXPECT_EQ(platform::DayOfWeek(Local(2024, 1, 8, 0)), 2);       // Monday, at midnight
  EXPECT_EQ(platform::DayOfWeek(Local(2004, 3, 4, 23, 59)), 5);  // Thursday
  EXPECT_EQ(platform::DayOfWeek(Local(2024, 1, 13, 12)), 7);     // Saturday
}

TEST_F(LocaleDateTest, DateTextIsTheLocaleDateWithoutTime) {
  EXPECT_EQ(platform::LocalDateText(Local(2004, 3, 4, 15, 30)), "03/04/04");
  EXPECT_EQ(platform::LocalDateText(Local(2004, 3, 4, 0, 0)), "03/04/04");
  EXPECT_EQ(platform::LocalDateText(Local(2024, 12, 31, 23, 59)), "12/31/24");
}

TEST_F(LocaleDateTest, LocalMidnightIsTheStartOfTheSameDay) {
  EXPECT_EQ(platform::LocalMidnight(Local(2004, 3, 4, 15, 30)), Local(2004, 3, 4));
  EXPECT_EQ(platform::LocalMidnight(Local(2004, 3, 4)), Local(2004, 3, 4));
}

TEST_F(LocaleDateTest, LenientParseReadsDatesAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    int year, month, day;  // year 0: must not parse
  };
  const Case cases[] = {
      {"04 Mar 2004", 2004, 3, 4},
      {"4 March 2004", 2004, 3, 4},
      {"04 mar 2004   ", 2004, 3, 4},  // a one-digit day leaves a blank in the 16 characters
      {"  04 MAR 2004", 2004, 3, 4},
      {"Mar 4, 2004", 2004, 3, 4},
      {"04-Mar-2004", 2004, 3, 4},
      {"31 Dec 99", 1999, 12, 31},
      {"01 Jan 29", 2029, 1, 1},
      {"01 Jan 30", 1930, 1, 1},
      {"29 Feb 2004", 2004, 2, 29},
      {"03/04/2004", 2004, 3, 4},  // month first, as the C locale writes dates
      {"03/04/04", 2004, 3, 4},
      {"2004-03-04", 2004, 3, 4},
      {"ar 2004 10:1", 0, 0, 0},  // a date header without weekday, cut after 5 characters
      {"04 Mar 2004 10:1", 0, 0, 0},
      {"Thu, 04 Mar 2004", 0, 0, 0},
      {"04 Mar 2004 12", 0, 0, 0},
      {"04 Mar", 0, 0, 0},
      {"", 0, 0, 0},
      {"   ", 0, 0, 0},
      {"04 Foo 2004", 0, 0, 0},
      {"4th Mar 2004", 0, 0, 0},
      {"04 Mar 204", 0, 0, 0},
      {"29 Feb 2003", 0, 0, 0},
      {"31 Apr 2004", 0, 0, 0},
      {"00 Mar 2004", 0, 0, 0},
      {"13/01/2004", 0, 0, 0},
      {"04 Mar Apr", 0, 0, 0},
      {"04 Mar 2004\r\n", 0, 0, 0},
      {"01 Jan 2261", 2261, 1, 1},  // the last year a time point holds
      {"04 Mar 6004", 0, 0, 0},     // beyond it
      {"04 Mar 1066", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<TimePoint> parsed = platform::ParseDateText(c.text);
    if (c.year == 0) {
      EXPECT_FALSE(parsed) << '"' << c.text << '"';
    } else {
      ASSERT_TRUE(parsed) << '"' << c.text << '"';
      EXPECT_EQ(*parsed, Local(c.year, c.month, c.day)) << '"' << c.text << '"';
    }
  }
}

// Locales built for the test from the machine's locale sources into a folder of its own
// (LOCPATH), so the test needs no locale installed system-wide.
class CompiledLocale {
 public:
  explicit CompiledLocale(const std::string& folder) : folder_(folder) {}
  bool Build(const std::string& source) {
    const std::string command = "localedef -i " + source + " -f UTF-8 '" + folder_ + "/" + source +
                                ".UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  std::string folder_;
};

TEST_F(LocaleDateTest, LocaleOrderAndMonthNames) {
  testsupport::TempDir dir;
  CompiledLocale locales(dir.Path());
  if (!locales.Build("de_DE") || !locales.Build("en_GB")) {
    GTEST_SKIP() << "localedef or the locale sources are missing";
  }
  ::setenv("LOCPATH", dir.Path().c_str(), 1);

  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(platform::LocalDateText(Local(2004, 3, 4, 12)), "04.03.2004");
  EXPECT_EQ(platform::ParseDateText("04.03.2004"), Local(2004, 3, 4));
  EXPECT_EQ(platform::ParseDateText("4. M\xC3\xA4rz 2004"), Local(2004, 3, 4));  // März
  EXPECT_EQ(platform::ParseDateText("04 Dez 2004"), Local(2004, 12, 4));
  EXPECT_EQ(platform::ParseDateText("04 Mar 2004"), Local(2004, 3, 4));  // English too
  EXPECT_EQ(platform::ParseDateText("04 Dec 2004"), Local(2004, 12, 4));

  ::setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(platform::LocalDateText(Local(2004, 3, 4, 12)), "04/03/04");
  EXPECT_EQ(platform::ParseDateText("04/03/2004"), Local(2004, 3, 4));
  EXPECT_FALSE(platform::ParseDateText("03/31/2004"));
  ::unsetenv("LOCPATH");
}

TEST_F(LocaleDateTest, LocaleFromLcTimeWhenLcAllIsUnset) {
  ::unsetenv("LC_ALL");
  ::setenv("LC_TIME", "no_SUCH.locale", 1);  // a locale the machine lacks reads as C
  EXPECT_EQ(platform::LocalDateText(Local(2004, 3, 4, 12)), "03/04/04");
  EXPECT_EQ(platform::ParseDateText("03/04/2004"), Local(2004, 3, 4));
  ::unsetenv("LC_TIME");
}

}  // namespace
