#include "sysid/licence/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sysid::calendar {
namespace {

struct DayCase {
  Date date;
  std::int64_t days;  // since 1970-01-01, as Python's datetime.date counts them
};

class CalendarDayTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(CalendarDayTest, CountsDaysFrom1970AndBack) {
  const DayCase& c = GetParam();
  EXPECT_EQ(DaysFromCivil(c.date), c.days);
  EXPECT_EQ(CivilFromDays(c.days), c.date) << c.days;
}

INSTANTIATE_TEST_SUITE_P(
    Days, CalendarDayTest,
    ::testing::Values(DayCase{{1970, 1, 1}, 0}, DayCase{{1969, 12, 31}, -1},
                      DayCase{{2000, 2, 29}, 11016},  // a 400th year is a leap year
                      DayCase{{2000, 3, 1}, 11017}, DayCase{{1900, 3, 1}, -25508},
                      DayCase{{1600, 2, 29}, -135081}, DayCase{{2400, 12, 31}, 157419},
                      DayCase{{2038, 1, 19}, 24855}, DayCase{{1, 1, 1}, -719162},
                      DayCase{{9999, 12, 31}, 2932896}));

struct SecondCase {
  std::int64_t seconds;
  std::int64_t day;
};

class DayOfSecondTest : public ::testing::TestWithParam<SecondCase> {};

// Division that truncates toward zero would put second -1 into day 0, but it belongs to
// 1969-12-31, day -1. Second -86400 is the first of day -1, and -86401 the last of day -2.
TEST_P(DayOfSecondTest, RoundsDown) {
  EXPECT_EQ(DayOfSecond(GetParam().seconds), GetParam().day) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(Seconds, DayOfSecondTest,
                         ::testing::Values(SecondCase{0, 0}, SecondCase{86399, 0}, SecondCase{86400, 1},
                                           SecondCase{-1, -1}, SecondCase{-86400, -1},
                                           SecondCase{-86401, -2}, SecondCase{951782400, 11016}));

// The one date text of licences, requests and the tool: the UTC day of a
// second, also before 1970 and on a leap day.
TEST(CalendarTest, DayTextIsTheUtcDayOfTheSecond) {
  EXPECT_EQ(DayText(0), "1970-01-01");
  EXPECT_EQ(DayText(-1), "1969-12-31");
  EXPECT_EQ(DayText(951782400), "2000-02-29");
  EXPECT_EQ(DayText(1797292799), "2026-12-14");
  EXPECT_EQ(DayText(1797292800), "2026-12-15");
}

// A moment shows its time of day, to the minute, unless it is the first
// second of its day or the last, which a plain date of an end is.
TEST(CalendarTest, MomentTextShowsTheTimeOfDayWhenThereIsOne) {
  struct Case {
    std::int64_t time;
    const char* text;
  };
  for (const Case c : {Case{1797292800, "2026-12-15"}, Case{1797292799, "2026-12-14"},
                       Case{1797292801, "2026-12-15 00:00 UTC"},
                       Case{1797292798, "2026-12-14 23:59 UTC"},
                       Case{1797292800 + 9 * 3600 + 5 * 60 + 59, "2026-12-15 09:05 UTC"},
                       Case{-60, "1969-12-31 23:59 UTC"}, Case{-1, "1969-12-31"}}) {
    EXPECT_EQ(MomentText(c.time), c.text) << c.time;
  }
  EXPECT_EQ(TimeText(1797292800), "2026-12-15 00:00 UTC");
}

TEST(CalendarTest, EveryDayFrom1600To2400ComesBackAndFollowsTheLastOne) {
  const std::int64_t first = DaysFromCivil({1600, 1, 1});
  const std::int64_t last = DaysFromCivil({2400, 12, 31});
  // Starts at 1599-12-31, so the first pass already has a real predecessor to compare with.
  Date previous = CivilFromDays(first - 1);
  for (std::int64_t days = first; days <= last; ++days) {
    const Date date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date), days);
    ASSERT_GE(date.day, 1u);
    ASSERT_LE(date.day, DaysInMonth(date.year, date.month));
    // The next day of the same month, or the first of the next month.
    const bool sameMonth = date.year == previous.year && date.month == previous.month &&
                           date.day == previous.day + 1;
    // The remainder turns December into January: 12 % 12 + 1 = 1, and the year goes up by one.
    // November gives 11 % 12 + 1 = 12 in the same year.
    const bool nextMonth = date.day == 1 && previous.day == DaysInMonth(previous.year, previous.month) &&
                           (date.month == previous.month % 12 + 1) &&
                           date.year == previous.year + (previous.month == 12 ? 1 : 0);
    ASSERT_TRUE(sameMonth || nextMonth) << date.year << "-" << date.month << "-" << date.day;
    previous = date;
  }
}

TEST(CalendarTest, LeapYearsAreThoseOfTheGregorianRule) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29u);
  EXPECT_EQ(DaysInMonth(2023, 2), 28u);
  // 1900 and 2100 divide by 100 but not by 400, so February has 28 days; 2000 divides by 400 and
  // has 29.
  EXPECT_EQ(DaysInMonth(1900, 2), 28u);
  EXPECT_EQ(DaysInMonth(2000, 2), 29u);
  EXPECT_EQ(DaysInMonth(2100, 2), 28u);
  EXPECT_EQ(DaysInMonth(2023, 12), 31u);
  EXPECT_EQ(DaysInMonth(2023, 4), 30u);
}

}  // namespace
}  // namespace sysid::calendar
