/* The reader library's functions, as the bridge imports them: C linkage, called once per Java
 * call. On every 32-bit x86 target they are __stdcall (the callee pops its arguments), as the
 * reader's own library is on 32-bit Windows, where they are exported by their plain names.
 * Every uint8_t * that is not a one-byte output points at a 512-byte transfer buffer. */
#ifndef QORV32_H
#define QORV32_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#  define QORV_CALL __stdcall
#elif defined(__i386__)
#  define QORV_CALL __attribute__((stdcall))
#else
#  define QORV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

int32_t QORV_CALL qo_init(int32_t a, int32_t b);            /* returns the reader handle */
int16_t QORV_CALL qo_exit(int32_t handle);
int16_t QORV_CALL qo_request(int32_t handle, int32_t a, uint32_t *value);
int16_t QORV_CALL qo_anticoll(int32_t handle, int32_t a, uint32_t *value);
int16_t QORV_CALL qo_select(int32_t handle, int32_t a, uint8_t *value);
int16_t QORV_CALL qo_card(int32_t handle, int32_t a, uint32_t *value);
int16_t QORV_CALL qo_halt(int32_t handle);
int16_t QORV_CALL qo_load_key(int32_t handle, int32_t a, int32_t b, uint8_t *key);
int16_t QORV_CALL qo_authentication(int32_t handle, int32_t a, int32_t b);
int16_t QORV_CALL qo_read(int32_t handle, int32_t a, uint8_t *data);
int16_t QORV_CALL qo_write(int32_t handle, int32_t a, uint8_t *data);
int16_t QORV_CALL qo_initval(int32_t handle, int32_t a, int32_t b);
int16_t QORV_CALL qo_readval(int32_t handle, int32_t a, uint32_t *value);
int16_t QORV_CALL qo_increment(int32_t handle, int32_t a, int32_t b);
int16_t QORV_CALL qo_decrement(int32_t handle, int32_t a, int32_t b);
int16_t QORV_CALL qo_transfer(int32_t handle, int32_t a);
int16_t QORV_CALL qo_restore(int32_t handle, int32_t a);
int16_t QORV_CALL qo_cpureset(int32_t handle, uint8_t *reply_length, uint8_t *reply);
int16_t QORV_CALL qo_cpuapdu(int32_t handle, int32_t count, uint8_t *command,
                             uint8_t *reply_length, uint8_t *reply);
int16_t QORV_CALL qo_cpuapdusource(int32_t handle, int32_t count, uint8_t *command,
                                   uint8_t *reply_length, uint8_t *reply);
int16_t QORV_CALL qo_cpudown(int32_t handle);
int16_t QORV_CALL qo_beep(int32_t handle, uint16_t a);
int16_t QORV_CALL qo_setbright(int32_t handle, int32_t a);
int16_t QORV_CALL qo_ctl_mode(int32_t handle, int32_t a);
int16_t QORV_CALL qo_disp_mode(int32_t handle, int32_t a);
int16_t QORV_CALL qo_disp_str(int32_t handle, uint8_t *text);
int16_t QORV_CALL qo_high_disp(int32_t handle, int32_t a, int32_t count, uint8_t *data);
int16_t QORV_CALL qo_gettime(int32_t handle, uint8_t *data);
int16_t QORV_CALL qo_gettimehex(int32_t handle, uint8_t *data);
int16_t QORV_CALL qo_settime(int32_t handle, uint8_t *data);
int16_t QORV_CALL qo_settimehex(int32_t handle, uint8_t *data);
int16_t QORV_CALL qo_swr_eeprom(int32_t handle, int32_t a, int32_t count, uint8_t *data);
int16_t QORV_CALL qo_srd_eeprom(int32_t handle, int32_t a, int32_t count, uint8_t *data);

#ifdef __cplusplus
}
#endif

#endif /* QORV32_H */
