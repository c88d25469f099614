// The DOS clock and calendar; owns the offset from the host's clock and the
// host-clock source.
#include "platform/clock.hpp"

#include <chrono>
#include <ctime>

namespace platform::clock {
namespace {

// Local calendar fields are counted again as days and centiseconds, so the result follows local
// wall time and jumps when daylight saving starts or ends.
int64_t real_host_now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto cs = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm local{};
    localtime_r(&seconds, &local);
    int64_t days = days_from_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    int64_t in_day = (int64_t(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec;
    // A leap second (tm_sec = 60) counts as second 59.
    if (local.tm_sec > 59) in_day = (int64_t(local.tm_hour) * 60 + local.tm_min) * 60 + 59;
    return days * kCentisecondsPerDay + in_day * 100 + cs;
}

HostSource g_source = real_host_now;
int64_t g_offset_cs = 0;  // interpreter's clock minus the host's

// Rounds down where C++ division truncates toward zero: floor_div(-1, 8640000) is -1, so an
// instant just before 1980 falls on the day before, not on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t time_of_day(int64_t instant) {
    return instant - floor_div(instant, kCentisecondsPerDay) * kCentisecondsPerDay;
}

int64_t now_cs() { return g_source() + g_offset_cs; }

}  // namespace

// The offset stays as it is, so the interpreter's clock shifts along with the new source.
void set_host_source(HostSource source) { g_source = source ? source : real_host_now; }
int64_t host_now_cs() { return g_source(); }

int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap);
}

// The civil-from-days and days-from-civil algorithms over 400-year eras.
int64_t days_from_date(int year, int month, int day) {
    // Years start in March here, which puts the leap day last; January and February belong to the
    // year before.
    int64_t y = year - (month <= 2);
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    constexpr int64_t k1980 = 3652;  // days from 1 January 1970 to 1 January 1980
    return era * 146097 + doe - 719468 - k1980;
}

Date date_from_days(int64_t days) {
    int64_t z = days + 3652 + 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. On an era's last day, doe
    // 146096, they leave 145999 and so year 399; without them it would be 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = yoe + era * 400 + (m <= 2);
    // 1 January 1980 was a Tuesday.
    int64_t weekday = (days % 7 + 7 + 2) % 7;
    return Date{uint16_t(y), uint8_t(m), uint8_t(d), uint8_t(weekday)};
}

Time get_time() {
    int64_t cs = time_of_day(now_cs());
    int64_t seconds = cs / 100;
    return Time{uint8_t(seconds / 3600), uint8_t(seconds / 60 % 60), uint8_t(seconds % 60),
                uint8_t(cs % 100)};
}

bool set_time(Time t) {
    if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.hundredths > 99) return false;
    // One reading serves both the day and the offset, so a midnight passing between two readings
    // cannot split them.
    int64_t host = host_now_cs();
    int64_t day = floor_div(host + g_offset_cs, kCentisecondsPerDay);
    int64_t wanted = day * kCentisecondsPerDay +
                     ((int64_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
    g_offset_cs = wanted - host;
    return true;
}

Date get_date() { return date_from_days(floor_div(now_cs(), kCentisecondsPerDay)); }

bool set_date(uint16_t year, uint8_t month, uint8_t day) {
    // days_in_month gives 0 for a month outside 1 to 12, so such a month is refused here too.
    if (year < 1980 || year > 2099 || day < 1 || day > days_in_month(year, month)) return false;
    int64_t host = host_now_cs();
    int64_t in_day = time_of_day(host + g_offset_cs);
    g_offset_cs = days_from_date(year, month, day) * kCentisecondsPerDay + in_day - host;
    return true;
}

// Starts again from 0 at midnight; one second (cs = 100) gives 18. The product outgrows 32 bits,
// hence the 64-bit arithmetic.
uint32_t tick_count() {
    int64_t cs = time_of_day(now_cs());
    // The timer runs at 1193180 / 65536 Hz.
    return uint32_t(cs * 1193180 / (65536 * 100));
}

// A replaced host source stays in place.
void reset() { g_offset_cs = 0; }

}  // namespace platform::clock
