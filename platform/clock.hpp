// The DOS clock and calendar: get and set time, get and set date, and the
// BIOS tick count derived from them.
//
// The interpreter's clock is the host's clock plus an offset. Setting the time
// or the date changes only the offset; the host's clock is never touched. The
// clock is kept as one instant (centiseconds since 1 January 1980, 00:00, on
// the host's local time), so the date moves on at midnight as it does on the
// machine.
//
// The host's clock is read through one replaceable source, so that a test can
// fix it or move it on by hand and see the same times on every machine.
#pragma once

#include <cstdint>

namespace platform::clock {

constexpr int64_t kCentisecondsPerDay = 8640000;

// The host's local time as centiseconds since 1 January 1980, 00:00.
using HostSource = int64_t (*)();
// Replaces the host's clock; nullptr restores the real one.
void set_host_source(HostSource source);
int64_t host_now_cs();

struct Time {
    uint8_t hours, minutes, seconds, hundredths;
};
struct Date {
    uint16_t year;
    uint8_t month, day;
    uint8_t weekday;  // 0 = Sunday
};

// DOS get time / set time. set_time refuses (false) an hour above 23, a minute
// or second above 59 or hundredths above 99, and keeps the date.
Time get_time();
bool set_time(Time t);

// DOS get date / set date. set_date refuses (false) a year outside 1980 to
// 2099 or a day that month does not have, and keeps the time of day.
Date get_date();
bool set_date(uint16_t year, uint8_t month, uint8_t day);

// BIOS timer ticks (about 18.2 a second) since midnight of the interpreter's
// clock, as at 0040:006C.
uint32_t tick_count();

// Back to the host's time and date (start of the emulated machine).
void reset();

// Calendar arithmetic: days since 1 January 1980 for a proleptic Gregorian
// date, and back.
int64_t days_from_date(int year, int month, int day);
Date date_from_days(int64_t days);
int days_in_month(int year, int month);

}  // namespace platform::clock
