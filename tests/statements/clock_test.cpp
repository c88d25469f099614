// The DOS clock on an injected host clock: the offset arithmetic of set time
// and set date, midnight, the calendar, what is refused, the tick count, and
// TIME and DATE as a program sees them.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.hpp"
#include "tests/support/session.hpp"

namespace {

namespace clock = platform::clock;

// The injected host clock: `now`, moved on by `step` at every reading.
int64_t g_now = 0;
// Zero keeps the clock still, so that several readings in one test agree. A test that needs time
// to pass either sets a step or adds to g_now itself.
int64_t g_step = 0;
// The reading is taken before the step is added: the first call after SetUp returns g_now as it
// was set, the second returns it one step later.
int64_t fake_host() {
    int64_t t = g_now;
    g_now += g_step;
    return t;
}

// A moment in the unit of the host clock, centiseconds counted from the start of 1980, since
// days_from_date gives 0 for 1 January 1980.
int64_t at(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0,
           int hundredths = 0) {
    // Widening hours first keeps the time of day in 64 bits. For 10:00 it is ((10 * 60) * 60) *
    // 100 = 3600000.
    return clock::days_from_date(year, month, day) * clock::kCentisecondsPerDay +
           ((int64_t(hours) * 60 + minutes) * 60 + seconds) * 100 + hundredths;
}

// Starts each test at 10:00 on 25 December 1988 with the host clock standing still, which is why
// those values turn up in the tests as the unset date and time.
class Clock : public ::testing::Test {
protected:
    // g_now and g_step are globals that outlive a test, so both are put back here. The reset then
    // drops a time or date that an earlier test has set.
    void SetUp() override {
        g_now = at(1988, 12, 25, 10);
        g_step = 0;
        clock::set_host_source(fake_host);
        clock::reset();
    }
    // The host source is shared by the whole process; taking the fake one out keeps later suites
    // from reading g_now.
    void TearDown() override {
        clock::set_host_source(nullptr);
        clock::reset();
    }
};

void expect_time(clock::Time t, int h, int m, int s, int cs) {
    EXPECT_EQ(t.hours, h);
    EXPECT_EQ(t.minutes, m);
    EXPECT_EQ(t.seconds, s);
    EXPECT_EQ(t.hundredths, cs);
}

void expect_date(clock::Date d, int y, int m, int day) {
    EXPECT_EQ(d.year, y);
    EXPECT_EQ(d.month, m);
    EXPECT_EQ(d.day, day);
}

TEST_F(Clock, ReadsTheHostClockUntilSet) {
    expect_date(clock::get_date(), 1988, 12, 25);
    EXPECT_EQ(clock::get_date().weekday, 0);  // a Sunday
    expect_time(clock::get_time(), 10, 0, 0, 0);
}

// The host moves on by 1234 centiseconds, which is 12.34 s, so a clock set to 1:00 must read
// 1:00:12.34 while the date stays as it was.
TEST_F(Clock, SetTimeRunsOnWithTheHostAndKeepsTheDate) {
    ASSERT_TRUE(clock::set_time({1, 0, 0, 0}));
    g_now += 1234;
    expect_time(clock::get_time(), 1, 0, 12, 34);
    expect_date(clock::get_date(), 1988, 12, 25);
}

TEST_F(Clock, MidnightMovesTheDateOn) {
    // Both settings are needed to stand one centisecond before the new year. Of the two that
    // follow, the first reaches 0:00:00.00 and the second gives the .01, with the day, month and
    // year all carried over.
    ASSERT_TRUE(clock::set_date(1988, 12, 31));
    ASSERT_TRUE(clock::set_time({23, 59, 59, 99}));
    g_now += 2;
    expect_time(clock::get_time(), 0, 0, 0, 1);
    expect_date(clock::get_date(), 1989, 1, 1);
}

TEST_F(Clock, SetDateKeepsTheTimeOfDay) {
    // Passing 42 s before the date is set tells the current time of day apart from the one at the
    // reset: 10:00:42 must survive, not 10:00:00.
    g_now += 4200;
    ASSERT_TRUE(clock::set_date(2000, 2, 29));
    expect_date(clock::get_date(), 2000, 2, 29);
    expect_time(clock::get_time(), 10, 0, 42, 0);
}

TEST_F(Clock, RefusedDatesAndTimesChangeNothing) {
    struct DateCase {
        int year, month, day;
        bool valid;
    };
    // The list holds both ends of the accepted range, 1980 to 2099, the day on either side of it,
    // leap days, and months and days of zero or too large.
    const DateCase dates[] = {
        {1980, 1, 1, true},   {2099, 12, 31, true}, {1979, 12, 31, false}, {2100, 1, 1, false},
        {1988, 2, 29, true},  {1989, 2, 29, false}, {2000, 2, 29, true},   {1988, 13, 1, false},
        {1988, 0, 1, false},  {1988, 4, 31, false}, {1988, 1, 0, false},   {1988, 1, 32, false},
        {1988, 12, 31, true}, {1988, 255, 255, false},
    };
    for (const DateCase& c : dates) {
        // Without this a refused date would be compared with the one the previous accepted case
        // left behind, not with 25 December 1988.
        clock::reset();
        EXPECT_EQ(clock::set_date(uint16_t(c.year), uint8_t(c.month), uint8_t(c.day)), c.valid)
            << c.year << "-" << c.month << "-" << c.day;
        if (c.valid)
            expect_date(clock::get_date(), c.year, c.month, c.day);
        else
            expect_date(clock::get_date(), 1988, 12, 25);
    }
    // Each of these has a single field one past its largest value, so that every bound is tested
    // by itself.
    const clock::Time refused[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}};
    // No reset is needed in this loop: the last date case is refused and a refused time changes
    // nothing, so the clock still reads 10:00.
    for (const clock::Time& t : refused) {
        EXPECT_FALSE(clock::set_time(t));
        expect_time(clock::get_time(), 10, 0, 0, 0);
    }
    EXPECT_TRUE(clock::set_time({23, 59, 59, 99}));
}

// Walks the calendar with its own running day number and weekday, and checks both directions of
// the conversion against them. It uses no clock, hence no fixture.
TEST(Calendar, DaysAndDatesAgreeEveryDayFrom1980To2100) {
    EXPECT_EQ(clock::days_from_date(1980, 1, 1), 0);
    // Twenty years of 365 days are 7300, the leap days of 1980, 1984, 1988, 1992 and 1996 make
    // 7305, and January and February 2000 add 31 + 29.
    EXPECT_EQ(clock::days_from_date(2000, 3, 1), 7365);
    int64_t days = 0;
    int weekday = 2;  // 1 January 1980 was a Tuesday
    // The walk ends after 2100, which is not a leap year although 4 divides it, so the century
    // rule is covered too.
    for (int y = 1980; y <= 2100; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= clock::days_in_month(y, m); ++d, ++days) {
                // ASSERT ends the test at the first wrong day; one slip would otherwise repeat for
                // every later day.
                ASSERT_EQ(clock::days_from_date(y, m, d), days) << y << "-" << m << "-" << d;
                clock::Date back = clock::date_from_days(days);
                ASSERT_EQ(back.year, y);
                ASSERT_EQ(back.month, m);
                ASSERT_EQ(back.day, d);
                ASSERT_EQ(back.weekday, weekday);
                weekday = (weekday + 1) % 7;
            }
    EXPECT_EQ(clock::days_in_month(1900, 2), 28);
    EXPECT_EQ(clock::days_in_month(2000, 2), 29);
}

TEST_F(Clock, TicksSinceMidnight) {
    ASSERT_TRUE(clock::set_time({0, 0, 0, 0}));
    EXPECT_EQ(clock::tick_count(), 0u);
    ASSERT_TRUE(clock::set_time({1, 0, 0, 0}));
    // The exact quotient is about 65543.3, and the fraction is dropped.
    EXPECT_EQ(clock::tick_count(), 65543u);  // 3600 s at 1193180 / 65536 Hz
    ASSERT_TRUE(clock::set_time({23, 59, 59, 99}));
    // The last centisecond of the day comes to about 1573039.9 ticks, and the limit is 1573040, so
    // a count that rounded up would fail here.
    EXPECT_LT(clock::tick_count(), 0x1800B0u);  // ticks in a day
}

// ---- TIME and DATE in programs

TEST_F(Clock, DateOfChristmas1988) {
    // DATE packs the year above the low 16 bits, the month in the next byte and the day in the
    // lowest: 130285568 + 3072 + 25 = 130288665.
    EXPECT_EQ(test::run_typed("PRINT ;DATE;\" \";1988*65536+12*256+25\n"),
              ">PRINT ;DATE;\" \";1988*65536+12*256+25\n130288665 130288665\n>");
}

TEST_F(Clock, TimeFollowsTheHostBetweenReadings) {
    // A difference of exactly 50 means that one host reading lies between the two values; a TIME
    // that read the host twice would give 100.
    g_step = 50;
    EXPECT_EQ(test::run_typed("A%=TIME:B%=TIME:PRINT ;B%-A%\n"), ">A%=TIME:B%=TIME:PRINT ;B%-A%\n50\n>");
}

TEST_F(Clock, TimeAssignmentsAsMODAndDIVSplitThem) {
    struct Case {
        const char* value;
        const char* shown;  // TIME read back at once (the host clock stands still)
    };
    // Division goes towards zero and remainders keep the sign, so -100 leaves a seconds part of -1
    // and is refused, while -8640000 gives -24 hours, and -24 MOD 24 is 0.
    const Case cases[] = {
        {"99", "99"},
        {"60*60*100", "360000"},
        {"8639999", "8639999"},
        {"8640005", "5"},  // hours MOD 24
        {"2147483647", "4763647"},  // 13:13:56.47
        {"-8640000", "0"},  // every part is 0: accepted
        {"12.9", "12"},
        {"-1", "Interpreter error G"},
        {"-100", "Interpreter error G"},
        {"-8640001", "Interpreter error G"},
    };
    for (const Case& c : cases) {
        std::string line = std::string("TIME=") + c.value + ":PRINT ;TIME";
        EXPECT_EQ(test::run_typed(line + "\n"), ">" + line + "\n" + c.shown + "\n>") << c.value;
    }
}

TEST_F(Clock, DateAssignment) {
    EXPECT_EQ(test::run_typed("DATE=2024*65536+2*256+29:PRINT ;DATE AND 255\n"),
              ">DATE=2024*65536+2*256+29:PRINT ;DATE AND 255\n29\n>");
    // 2023 has no 29 February, so the day read back is still 25. This also shows that the date set
    // in the session above has not carried over.
    EXPECT_EQ(test::run_typed("DATE=2023*65536+2*256+29\nPRINT ;DATE AND 255\n"),
              ">DATE=2023*65536+2*256+29\nBad Date \n>PRINT ;DATE AND 255\n25\n>");
}

}  // namespace
