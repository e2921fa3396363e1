// Counter texts, the registry form of the state, and the day and week roll-over.
#include <gtest/gtest.h>

#include "popupshield/core/counter_text.h"
#include "tests/popupshield/support/shield_fixture.h"

namespace shieldtest {
namespace {

using shield::CalendarDay;

TEST(CounterText, ViewsOfATextTable) {
  struct Case {
    std::string text;
    std::string dateKey;
    int32_t count;
    std::string withSeven;
  };
  const Case cases[] = {
      {"2024-05-15    4", "2024-05-15", 4, "2024-05-15    7"},
      {"", "", 0, "7"},
      {"12", "", 12, "7"},  // no space: read whole, replaced whole
      {"15 May 2024    3", "15 May 2024", 3, "15 May 2024    7"},  // a date text with spaces
      {"x y", "x", 0, "x 7"},
      {"2024-05-15    x", "2024-05-15", 0, "2024-05-15    7"},
      {"  -5", "", -5, "  7"},  // a sign after the last space is honoured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shield::DateKey(c.text), c.dateKey);
    EXPECT_EQ(shield::CountOf(c.text), c.count);
    EXPECT_EQ(shield::WithCount(c.text, 7), c.withSeven);
  }
}

TEST(CounterText, NumbersReadAsTextConversionDoes) {
  EXPECT_EQ(shield::ReadNumber(" \t+42abc"), 42);
  EXPECT_EQ(shield::ReadNumber("-17"), -17);
  EXPECT_EQ(shield::ReadNumber("abc"), 0);
  EXPECT_EQ(shield::ReadNumber(""), 0);
  // Past 32 bits the count is held at the limit instead of wrapping to a negative total.
  EXPECT_EQ(shield::ReadNumber("99999999999"), 2147483647);
  EXPECT_EQ(shield::Incremented(2147483647), 2147483647);
}

class ShieldStateTest : public ::testing::Test, protected ShieldFixture {};

TEST_F(ShieldStateTest, FirstStartWithoutKeyUsesDefaultsAndWritesNothing) {
  shield::LoadShieldState(shield);
  EXPECT_EQ(shield.state.language, "English");
  EXPECT_EQ(shield.state.installPath, "");
  EXPECT_EQ(shield.state.totalCountText, "0");
  EXPECT_EQ(shield.state.todayCountText, "");
  EXPECT_EQ(shield.state.weeklyCountText, "");
  EXPECT_FALSE(registry.KeyExists(platform::kProductKey));
}

TEST_F(ShieldStateTest, EmptyTodayCountStartsTodayAndIsSavedWhileLoading) {
  InstallProduct();
  SetValue("Today Count", "");
  SetValue("Total Count", "12");
  shield::LoadShieldState(shield);
  EXPECT_EQ(shield.state.todayCountText, "2024-05-15    0");
  EXPECT_EQ(Value("Today Count"), "2024-05-15    0");
  EXPECT_EQ(Value("Language"), "English");  // the whole state is written
  EXPECT_EQ(Value("Weekly Count"), "");     // missing: stays empty, not rolled over
  EXPECT_EQ(shield.state.installPath, dir.Path());
}

TEST_F(ShieldStateTest, SavingNeedsTheParentKey) {
  shield.state.totalCountText.assign(1, '5');
  shield::SaveShieldState(shield);
  EXPECT_FALSE(registry.KeyExists(platform::kProductKey));
  registry.CreateKey("Software\\Vantrel\\Orvik");
  shield::SaveShieldState(shield);
  EXPECT_EQ(Value("Total Count"), "5");
}

TEST_F(ShieldStateTest, NewDayRestartsTheDayCount) {
  shield.state.todayCountText = "2024-05-14    9";
  shield::RollOverToday(shield);
  EXPECT_EQ(shield.state.todayCountText, "2024-05-15    0");
  EXPECT_EQ(shield.state.todayCount, 0);
  shield.state.todayCountText = "2024-05-15    9";
  shield::RollOverToday(shield);
  EXPECT_EQ(shield.state.todayCount, 9);
}

TEST_F(ShieldStateTest, MondayWithOlderWeekDateResetsAndSavesDuringLoad) {
  InstallProduct();
  clock.day = CalendarDay{"2024-05-20", shield::kMonday};
  SetValue("Today Count", "2024-05-20    2");
  SetValue("Weekly Count", "2024-05-13    40");
  shield::LoadShieldState(shield);
  EXPECT_EQ(shield.state.weeklyCount, 0);
  EXPECT_EQ(Value("Weekly Count"), "2024-05-20    0");
  EXPECT_EQ(shield.state.todayCount, 2);
  // A second check the same Monday finds its own date and counts on.
  shield.state.weeklyCountText = "2024-05-20    3";
  shield::RollOverWeek(shield);
  EXPECT_EQ(shield.state.weeklyCount, 3);
}

TEST_F(ShieldStateTest, WeekWithoutAMondayCheckIsNotReset) {
  shield.state.weeklyCountText = "2024-05-06    40";  // two weeks old
  clock.day = CalendarDay{"2024-05-15", 4};
  shield::RollOverWeek(shield);
  EXPECT_EQ(shield.state.weeklyCount, 40);
  EXPECT_EQ(shield.state.weeklyCountText, "2024-05-06    40");
}

TEST_F(ShieldStateTest, WeekTextWithoutSpaceIsReadWhole) {
  shield.state.weeklyCountText = "17";
  shield::RollOverWeek(shield);
  EXPECT_EQ(shield.state.weeklyCount, 17);
  clock.day.dayOfWeek = shield::kMonday;  // its empty date key never matches on a Monday
  shield::RollOverWeek(shield);
  EXPECT_EQ(shield.state.weeklyCountText, "2024-05-15    0");
}

// In a locale whose date text holds spaces (ar_AE writes "24 ديسمبر 2026") the counts go
// on through the day and the week; a text stored before reads the same.
TEST_F(ShieldStateTest, DateTextWithSpacesKeepsItsCounts) {
  for (const std::string date : {"20 May 2024", "20 \xD9\x85\xD8\xA7\xD9\x8A\xD9\x88 2024"}) {
    SCOPED_TRACE(date);
    clock.day = CalendarDay{date, shield::kMonday};
    shield.state.todayCountText = date + "    6";
    shield.state.weeklyCountText = date + "    8";
    shield::RollOverToday(shield);
    shield::RollOverWeek(shield);
    EXPECT_EQ(shield.state.todayCount, 6);
    EXPECT_EQ(shield.state.todayCountText, date + "    6");
    EXPECT_EQ(shield.state.weeklyCount, 8);
  }
  clock.day = CalendarDay{"21 May 2024", 3};
  shield::RollOverToday(shield);
  EXPECT_EQ(shield.state.todayCountText, "21 May 2024    0");
}

// The language dialog shows a choice that OK has not confirmed; the week reset of a
// Monday's first catch must not save it, or Cancel could not undo it.
TEST_F(ShieldStateTest, MondayWeekResetSavesTheCountersOnly) {
  InstallProduct();
  SetValue("Language", "English");
  shield::LoadShieldState(shield);
  shield.state.language = "German";  // picked in the open dialog
  shield.state.weeklyCountText = "2024-05-13    9";
  clock.day = CalendarDay{"2024-05-20", shield::kMonday};
  shield::RollOverWeek(shield);
  EXPECT_EQ(Value("Weekly Count"), "2024-05-20    0");
  EXPECT_EQ(Value("Language"), "English");
  shield::LoadShieldState(shield);  // what Cancel does
  EXPECT_EQ(shield.state.language, "English");
}

}  // namespace
}  // namespace shieldtest
