// The simulated reader's statuses: 0 for success, a positive code for each kind of failure.
#ifndef QORV_SIMULATOR_STATUS_H
#define QORV_SIMULATOR_STATUS_H

#include <cstdint>

namespace qorvsim {

enum Status : int16_t {
  kOk = 0,
  kNoCard = 1,            // no card answers: empty field, a card in another state, wrong UID
  kNotSelected = 2,       // the operation needs a selected card
  kAuthFailed = 3,        // wrong key, or no key of that type loaded for the sector
  kNotAuthenticated = 4,  // the block's sector is not the authenticated one
  kAccessDenied = 5,      // the sector's access conditions forbid the operation
  kBadValueBlock = 6,     // the block does not hold a well-formed value
  kBadArgument = 7,       // an argument out of its range
  kCardNotPowered = 8,    // CPU-card exchange before a reset or after power-down
  kBadClock = 9,          // an impossible date or time, or a digit that is not BCD
  kOutOfRange = 10,       // EEPROM address and count beyond its end
  kValueOverflow = 11,    // increment or decrement past the 32-bit signed range
  kNotOpen = 12,          // the handle names no open reader
  kPortBusy = 13,         // qo_init on a port already open
  kSaveFailed = 14,       // qo_exit could not save the card image; the reader stays open
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_STATUS_H
