#include "mailfilter/engine/life_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace engine {
namespace {

using std::chrono::hours;

// The local midnight the parser gives for the date after the weekday, so the tests hold in
// every time zone.
platform::TimePoint Sent() { return *platform::ParseDateText("04 Mar 2004"); }

TEST(LifeTimeTest, AgeInDaysAgainstTheLifeTime) {
  const std::string date = "Thu, 04 Mar 2004";
  struct Case {
    platform::TimePoint now;
    int32_t days;
    bool outlived;
  } cases[] = {
      {Sent() + hours(24 * 10), 7, true},
      {Sent() + hours(24 * 7), 7, false},     // exactly the life time is not more
      {Sent() + hours(24 * 7 + 1), 7, true},  // the fraction of a day counts
      {Sent() + hours(1), 0, true},           // life time 0: anything in the past
      {Sent(), 0, false},
      {Sent() - hours(48), 0, false},  // dated in the future
  };
  SentDates dates;  // a batch's: each case reads the date it read for the one before
  for (const Case& c : cases) {
    EXPECT_EQ(HasOutlivedLifeTime(date, c.days, c.now), c.outlived)
        << "days " << c.days << " age h "
        << std::chrono::duration_cast<hours>(c.now - Sent()).count();
    EXPECT_EQ(HasOutlivedLifeTime(date, c.days, c.now, &dates), c.outlived) << "days " << c.days;
  }
}

TEST(LifeTimeTest, UnreadableDatesNeverExpire) {
  platform::TimePoint muchLater = Sent() + hours(24 * 3650);
  // Without a weekday the five-character cut eats into the day and month.
  EXPECT_FALSE(HasOutlivedLifeTime("04 Mar 2004 10:1", 7, muchLater));
  EXPECT_FALSE(HasOutlivedLifeTime("", 7, muchLater));
  EXPECT_FALSE(HasOutlivedLifeTime("Thu, ", 7, muchLater));
  EXPECT_FALSE(HasOutlivedLifeTime("Thu, no date here", 7, muchLater));
  // Read once and kept, an unreadable date stays unreadable, and another date is read anew.
  SentDates dates;
  EXPECT_FALSE(HasOutlivedLifeTime("Thu, no date here", 7, muchLater, &dates));
  EXPECT_FALSE(HasOutlivedLifeTime("Thu, no date here", 7, muchLater, &dates));
  EXPECT_TRUE(HasOutlivedLifeTime("Thu, 04 Mar 2004", 7, muchLater, &dates));
}

}  // namespace
}  // namespace engine
