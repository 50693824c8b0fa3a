// The reader's clock: seven bytes, year (00-99 for 2000-2099), month, day, hour, minute, second,
// weekday (1 Monday .. 7 Sunday); in BCD or in binary. Once set it keeps running and, as clock
// chips with two-digit years do, goes from 2099-12-31 23:59:59 to 2000-01-01 00:00:00.
#ifndef QORV_SIMULATOR_CLOCK_H
#define QORV_SIMULATOR_CLOCK_H

#include <cstdint>

#include "status.h"

namespace qorvsim {

constexpr int kClockBytes = 7;

struct DateTime {
  int year, month, day, hour, minute, second;  // year in full, 2000-2099
};

bool is_valid(const DateTime& t);
int64_t to_seconds(const DateTime& t);  // seconds since 2000-01-01 00:00:00
DateTime from_seconds(int64_t seconds);
int weekday(const DateTime& t);  // 1 Monday .. 7 Sunday
// What the clock shows `seconds` after 2000-01-01 00:00:00: the years 2000-2099 over and over.
DateTime clock_reading(int64_t seconds);

void encode_clock(const DateTime& t, bool bcd, uint8_t out[kClockBytes]);
// The weekday byte is not read: it follows from the date.
Status decode_clock(const uint8_t in[kClockBytes], bool bcd, DateTime* t);

// Runs with the host's clock, from where it was last set; or, held, stands still until it is
// moved (a test's clock, which its steps move on).
class Clock {
 public:
  DateTime now() const;
  // Seconds since 2000-01-01 00:00:00, before the clock's hundred years wrap round.
  int64_t seconds() const;
  Status set(const DateTime& t);
  // Sets the clock to `seconds` since 2000-01-01 00:00:00; held, it stands there.
  void set_seconds(int64_t seconds, bool held);
  void advance(int64_t seconds);
  bool held() const { return held_; }

 private:
  int64_t offset_ = 0;  // from the host's clock, or the reading itself when held
  bool held_ = false;
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_CLOCK_H
