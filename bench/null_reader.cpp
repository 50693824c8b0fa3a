// A reader library that does nothing: every function returns 0 at once, writing fixed outputs
// where it has any. The benchmarks measure the cost of reaching it.
#include <cstring>

#include "qorv32.h"

namespace {
// Only the first nine of the 512 entries are given and the rest are zero, so a copy of 16 bytes
// ends in seven zero bytes.
const uint8_t kBytes[512] = {0x90, 0x00, 0x26, 0x12, 0x13, 0x19, 0x45, 0x42, 0x07};
}

extern "C" {

// qo_init returns 1 whatever port it is given; every other function here returns 0.
int32_t QORV_CALL qo_init(int32_t, int32_t) { return 1; }
int16_t QORV_CALL qo_exit(int32_t) { return 0; }
// Output pointers are written without a null check, so each caller must pass a valid address, as
// the bridge's cell pattern does with its local.
int16_t QORV_CALL qo_request(int32_t, int32_t, uint32_t *value) { *value = 4; return 0; }
int16_t QORV_CALL qo_anticoll(int32_t, int32_t, uint32_t *value) { *value = 0x7E195AC2u; return 0; }
int16_t QORV_CALL qo_select(int32_t, int32_t, uint8_t *value) { *value = 8; return 0; }
int16_t QORV_CALL qo_card(int32_t, int32_t, uint32_t *value) { *value = 0x7E195AC2u; return 0; }
int16_t QORV_CALL qo_halt(int32_t) { return 0; }
int16_t QORV_CALL qo_load_key(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_authentication(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_read(int32_t, int32_t, uint8_t *data) { std::memcpy(data, kBytes, 16); return 0; }
int16_t QORV_CALL qo_write(int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_initval(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_readval(int32_t, int32_t, uint32_t *value) { *value = 125; return 0; }
int16_t QORV_CALL qo_increment(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_decrement(int32_t, int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_transfer(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_restore(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_cpureset(int32_t, uint8_t *length, uint8_t *reply) {
  *length = 2;
  std::memcpy(reply, kBytes, 2);
  return 0;
}
// The command buffer is ignored and the reply is always 2 bytes, so cpuapdu_5_2's 2-element reply
// array has just enough capacity for the bridge to deliver it.
int16_t QORV_CALL qo_cpuapdu(int32_t, int32_t, uint8_t *, uint8_t *length, uint8_t *reply) {
  *length = 2;
  std::memcpy(reply, kBytes, 2);
  return 0;
}
int16_t QORV_CALL qo_cpuapdusource(int32_t, int32_t, uint8_t *, uint8_t *length, uint8_t *reply) {
  *length = 2;
  std::memcpy(reply, kBytes, 2);
  return 0;
}
int16_t QORV_CALL qo_cpudown(int32_t) { return 0; }
int16_t QORV_CALL qo_beep(int32_t, uint16_t) { return 0; }
int16_t QORV_CALL qo_setbright(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_ctl_mode(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_disp_mode(int32_t, int32_t) { return 0; }
int16_t QORV_CALL qo_disp_str(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_high_disp(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
// Entries 2 through 8 are copied, the seven given after the first two, which fills gettime_7's
// 7-element array.
int16_t QORV_CALL qo_gettime(int32_t, uint8_t *data) { std::memcpy(data, kBytes + 2, 7); return 0; }
int16_t QORV_CALL qo_gettimehex(int32_t, uint8_t *data) { std::memcpy(data, kBytes + 2, 7); return 0; }
int16_t QORV_CALL qo_settime(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_settimehex(int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_swr_eeprom(int32_t, int32_t, int32_t, uint8_t *) { return 0; }
int16_t QORV_CALL qo_srd_eeprom(int32_t, int32_t, int32_t count, uint8_t *data) {
  // Exactly count bytes are filled; the bridge's counted pattern limits count to 0..512 before
  // calling, so srd_eeprom_256 fills half the transfer buffer.
  std::memset(data, 0xA5, static_cast<size_t>(count));
  return 0;
}

}  // extern "C"
