/*
 * Keeps the simulated reader's clock as seconds since 2000-01-01 00:00, converts those seconds to
 * and from calendar dates, and packs dates into clock bytes, BCD or binary. A Clock holds an
 * offset: when held_ is set the offset is the time itself, which stays where it is until set or
 * advanced; otherwise it is added to the host's time, so the clock runs with the host. now() wraps
 * the count into 2000 to 2099, the only years is_valid and decode_clock accept.
 */
#include "clock.h"

#include <ctime>

namespace qorvsim {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March so that a leap day falls at a year's end: 1970-01-01 gives y
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 10957 days, 946684800 seconds from 1970 to 2000.
const int64_t kEpoch2000 = days_from_civil(2000, 1, 1) * 86400;

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

uint8_t to_bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }
bool from_bcd(uint8_t byte, int* value) {
  if ((byte >> 4) > 9 || (byte & 0xF) > 9) return false;
  *value = (byte >> 4) * 10 + (byte & 0xF);
  return true;
}

}  // namespace

bool is_valid(const DateTime& t) {
  return t.year >= 2000 && t.year <= 2099 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= days_in_month(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
         t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

int64_t to_seconds(const DateTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 - kEpoch2000 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

DateTime from_seconds(int64_t seconds) {
  // Division truncates toward zero, so a time before 1970 leaves rest negative; moving it up a day
  // keeps it within 0..86399, as -1 becomes day -1 at 86399.
  int64_t days = (seconds + kEpoch2000) / 86400;
  int64_t rest = (seconds + kEpoch2000) % 86400;
  if (rest < 0) rest += 86400, --days;
  // Inverse of days_from_civil.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
  return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60)};
}

DateTime clock_reading(int64_t seconds) {
  // A century of 36525 days; the double modulo maps negative counts forward, so -1 reads as
  // 2099-12-31 23:59:59.
  const int64_t century = to_seconds({2100, 1, 1, 0, 0, 0});
  return from_seconds((seconds % century + century) % century);
}

int weekday(const DateTime& t) {
  const int64_t days = days_from_civil(t.year, t.month, t.day);  // 1970-01-01 was a Thursday
  // days % 7 may be negative, so 7 is added; 1970-01-01 gives 3 + 1 = 4, counting Monday as 1 and
  // Sunday as 7.
  return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
}

void encode_clock(const DateTime& t, bool bcd, uint8_t out[kClockBytes]) {
  // The year goes out as two digits and the weekday is the seventh byte; decode_clock reads only
  // the first six.
  const int fields[kClockBytes] = {t.year - 2000, t.month, t.day, t.hour, t.minute, t.second,
                                   weekday(t)};
  for (int i = 0; i < kClockBytes; ++i) {
    out[i] = bcd ? to_bcd(fields[i]) : static_cast<uint8_t>(fields[i]);
  }
}

Status decode_clock(const uint8_t in[kClockBytes], bool bcd, DateTime* t) {
  int fields[6];
  for (int i = 0; i < 6; ++i) {
    if (!bcd) {
      fields[i] = in[i];
    } else if (!from_bcd(in[i], &fields[i])) {
      return kBadClock;
    }
  }
  // A binary year byte of up to 255 gives up to 2255, which is_valid refuses, as it refuses day 31
  // of a 30-day month.
  const DateTime decoded = {2000 + fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  if (!is_valid(decoded)) return kBadClock;
  *t = decoded;
  return kOk;
}

namespace {
int64_t host_seconds() { return static_cast<int64_t>(std::time(nullptr)) - kEpoch2000; }
}  // namespace

DateTime Clock::now() const { return clock_reading(seconds()); }

// Held, the offset is the time itself and does not move; otherwise it runs with the host's clock.
int64_t Clock::seconds() const { return held_ ? offset_ : host_seconds() + offset_; }

Status Clock::set(const DateTime& t) {
  if (!is_valid(t)) return kBadClock;
  // Setting the time keeps the held or running mode as it was.
  set_seconds(to_seconds(t), held_);
  return kOk;
}

void Clock::set_seconds(int64_t seconds, bool held) {
  held_ = held;
  // Running, the offset is stored relative to the host, so the time goes on from `seconds`.
  offset_ = held ? seconds : seconds - host_seconds();
}

// Moves the time the same way in either mode.
void Clock::advance(int64_t seconds) { offset_ += seconds; }

}  // namespace qorvsim
