// A minimal stand-in for the reader library: one reader with one card whose serial number is
// fixed; every function succeeds. It lets the bridge load and run in a JVM without a reader.
#include <cstring>

#include "qorv32.h"

namespace {
// qo_anticoll and qo_card both report this serial, so a caller that compares the serial found
// during anticollision with the one qo_card returns sees them match.
constexpr uint32_t kCardSerial = 0xC0FFEE42u;
// qo_init returns this handle whatever its two arguments are, and every other function ignores the
// handle it is given, so any handle value is accepted.
constexpr int32_t kHandle = 1;
}  // namespace

extern "C" {

int32_t QORV_CALL qo_init(int32_t, int32_t) { return kHandle; }
int16_t QORV_CALL qo_exit(int32_t) { return 0; }
// Each function that takes an output pointer writes through it unconditionally, so the caller must
// pass a valid pointer; only qo_request, qo_anticoll, qo_select and qo_card fill theirs, with
// fixed values.
int16_t QORV_CALL qo_request(int32_t, int32_t, uint32_t *value) { *value = 0x0004; return 0; }
int16_t QORV_CALL qo_anticoll(int32_t, int32_t, uint32_t *value) { *value = kCardSerial; return 0; }
int16_t QORV_CALL qo_select(int32_t, int32_t, uint8_t *value) { *value = 0x08; return 0; }
int16_t QORV_CALL qo_card(int32_t, int32_t, uint32_t *value) { *value = kCardSerial; return 0; }
int16_t QORV_CALL qo_halt(int32_t) { return 0; }
int16_t QORV_CALL qo_load_key(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_authentication(int32_t, int32_t, int32_t) { return 0; }
// Read, the value operations and the CPU-card exchanges report success but write nothing into
// their buffers, so callers see whatever the buffers held before the call.
int16_t QORV_CALL qo_read(int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_write(int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_initval(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_readval(int32_t, int32_t, uint32_t *) { return 0; }
int16_t QORV_CALL qo_increment(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_decrement(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_transfer(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_restore(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_cpureset(int32_t, uint8_t *, uint8_t *) { return 0; }
int16_t QORV_CALL qo_cpuapdu(int32_t, int32_t, uint8_t *, uint8_t *, uint8_t *) { return 0; }
int16_t QORV_CALL qo_cpuapdusource(int32_t, int32_t, uint8_t *, uint8_t *, uint8_t *) { return 0; }
int16_t QORV_CALL qo_cpudown(int32_t) { return 0; }
// The display, beep, clock and EEPROM functions also keep no state, so a later qo_gettime or
// qo_srd_eeprom returns nothing that an earlier set or write stored.
int16_t QORV_CALL qo_beep(int32_t, uint16_t) { return 0; }
int16_t QORV_CALL qo_setbright(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_ctl_mode(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_disp_mode(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_disp_str(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_high_disp(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_gettime(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_gettimehex(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_settime(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_settimehex(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_swr_eeprom(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_srd_eeprom(int32_t, int32_t, int32_t, uint8_t *) { return 0; }

}  // extern "C"
