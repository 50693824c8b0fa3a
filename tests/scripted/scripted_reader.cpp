// The scripted reader: the 33 reader-library functions, recording and answering as told.
#include "scripted_reader.h"

#include <algorithm>
#include <cstring>

#include "qorv32.h"

namespace {

struct Script {
  int32_t status = 0;
  bool writes_value = false;
  uint32_t value = 0;
  bool writes_reply_length = false;
  uint8_t reply_length = 0;
  int32_t output_count = 0;
  uint8_t output[SCRIPTED_BUFFER_SIZE] = {};
};

struct Call {
  const char *function = "";
  int32_t scalar_count = 0;
  int64_t scalars[SCRIPTED_MAX_SCALARS] = {};
  int32_t buffer_count = 0;
  uint8_t buffers[SCRIPTED_MAX_BUFFERS][SCRIPTED_BUFFER_SIZE] = {};
};

// One set of state for the whole process: every qo_ function below writes it, and the scripted_
// functions read it or reset it.
Script script;
Call last_call;
int32_t call_count = 0;
// Counts calls whose count argument fell outside 0 to SCRIPTED_BUFFER_SIZE; a qo_cpuapdu with
// count 600 adds one, while counts of 0 and 512 add none.
int32_t counts_out_of_range = 0;

// A reader reads or writes `count` bytes of its buffer.
void check_count(int32_t count) {
  if (count < 0 || count > SCRIPTED_BUFFER_SIZE) ++counts_out_of_range;
}

// Every call starts from an empty Call, so scalars and snapshots from the call before never show
// through; each scalar is widened to int64_t so that uint32_t, uint16_t and uint8_t arguments all
// fit, and the calls here pass at most three.
template <typename... Scalars>
void record(const char *function, Scalars... scalars) {
  ++call_count;
  last_call = Call{};
  last_call.function = function;
  const int64_t values[] = {static_cast<int64_t>(scalars)...};
  last_call.scalar_count = sizeof...(scalars);
  for (int32_t i = 0; i < last_call.scalar_count; ++i) last_call.scalars[i] = values[i];
}

// Copies the whole 512 bytes whatever count the caller gave, and must follow record, which sets
// buffer_count back to zero; qo_cpuapdu and qo_cpuapdusource take two snapshots, the most any call
// here takes.
void snapshot(const uint8_t *buffer) {
  std::memcpy(last_call.buffers[last_call.buffer_count++], buffer, SCRIPTED_BUFFER_SIZE);
}

int16_t status() { return static_cast<int16_t>(script.status); }

// Writes only after scripted_write_value; until then the caller's value stays as it was.
int16_t answer_value(uint32_t *value) {
  if (script.writes_value) *value = script.value;
  return status();
}

// Only the low byte goes through, so a scripted value of 0x1234 writes 0x34.
int16_t answer_byte(uint8_t *value) {
  if (script.writes_value) *value = static_cast<uint8_t>(script.value);
  return status();
}

// Copies only output_count bytes, which is zero after a reset, so the rest of the caller's buffer
// keeps what it held.
int16_t answer_bytes(uint8_t *buffer) {
  std::memcpy(buffer, script.output, static_cast<size_t>(script.output_count));
  return status();
}

// The reply length is scripted apart from the bytes, so a test can report a length that differs
// from the number of bytes written.
int16_t answer_reply(uint8_t *reply_length, uint8_t *reply) {
  if (script.writes_reply_length) *reply_length = script.reply_length;
  return answer_bytes(reply);
}

// Used for buffers the library only reads, such as keys, blocks to write and display text: it
// snapshots the buffer and writes nothing back.
int16_t take_input(uint8_t *buffer) {
  snapshot(buffer);
  return status();
}

}  // namespace

extern "C" {

void scripted_reset(void) {
  script = Script{};
  last_call = Call{};
  call_count = 0;
  counts_out_of_range = 0;
}
void scripted_return(int32_t status) { script.status = status; }
void scripted_write_value(uint32_t value) {
  script.writes_value = true;
  script.value = value;
}
void scripted_write_reply_length(uint8_t length) {
  script.writes_reply_length = true;
  script.reply_length = length;
}
void scripted_write_bytes(const uint8_t *bytes, int32_t count) {
  // Clamps the count, so -5 copies nothing and 600 copies the first 512 bytes.
  if (count < 0) count = 0;
  if (count > SCRIPTED_BUFFER_SIZE) count = SCRIPTED_BUFFER_SIZE;
  script.output_count = count;
  std::copy_n(bytes, count, script.output);
}
int32_t scripted_call_count(void) { return call_count; }
int32_t scripted_counts_out_of_range(void) { return counts_out_of_range; }
const char *scripted_last_function(void) { return last_call.function; }
int32_t scripted_last_scalar_count(void) { return last_call.scalar_count; }
int64_t scripted_last_scalar(int32_t index) {
  // An index outside the recorded scalars reads as 0, not as a stale value.
  return index >= 0 && index < last_call.scalar_count ? last_call.scalars[index] : 0;
}
int32_t scripted_last_buffer_count(void) { return last_call.buffer_count; }
void scripted_last_buffer(int32_t index, uint8_t *out) {
  if (index >= 0 && index < last_call.buffer_count) {
    std::memcpy(out, last_call.buffers[index], SCRIPTED_BUFFER_SIZE);
  } else {
    // An index with no snapshot fills `out` with zeros.
    std::memset(out, 0, SCRIPTED_BUFFER_SIZE);
  }
}

// qo_init returns the scripted status at full int32_t width, not narrowed like the other calls, so
// scripted_return(14) makes it hand back 14.
int32_t QORV_CALL qo_init(int32_t a, int32_t b) {
  record("qo_init", a, b);
  return script.status;
}
int16_t QORV_CALL qo_exit(int32_t handle) {
  record("qo_exit", handle);
  return status();
}
int16_t QORV_CALL qo_request(int32_t handle, int32_t a, uint32_t *value) {
  record("qo_request", handle, a);
  return answer_value(value);
}
int16_t QORV_CALL qo_anticoll(int32_t handle, int32_t a, uint32_t *value) {
  record("qo_anticoll", handle, a);
  return answer_value(value);
}
int16_t QORV_CALL qo_select(int32_t handle, int32_t a, uint8_t *value) {
  record("qo_select", handle, a);
  return answer_byte(value);
}
int16_t QORV_CALL qo_card(int32_t handle, int32_t a, uint32_t *value) {
  record("qo_card", handle, a);
  return answer_value(value);
}
int16_t QORV_CALL qo_halt(int32_t handle) {
  record("qo_halt", handle);
  return status();
}
int16_t QORV_CALL qo_load_key(int32_t handle, int32_t a, int32_t b, uint8_t *key) {
  record("qo_load_key", handle, a, b);
  return take_input(key);
}
int16_t QORV_CALL qo_authentication(int32_t handle, int32_t a, int32_t b) {
  record("qo_authentication", handle, a, b);
  return status();
}
int16_t QORV_CALL qo_read(int32_t handle, int32_t a, uint8_t *data) {
  record("qo_read", handle, a);
  // The snapshot comes before the scripted bytes are copied in, so it shows what the caller
  // passed, not what the library answered.
  snapshot(data);
  return answer_bytes(data);
}
int16_t QORV_CALL qo_write(int32_t handle, int32_t a, uint8_t *data) {
  record("qo_write", handle, a);
  return take_input(data);
}
int16_t QORV_CALL qo_initval(int32_t handle, int32_t a, int32_t b) {
  record("qo_initval", handle, a, b);
  return status();
}
int16_t QORV_CALL qo_readval(int32_t handle, int32_t a, uint32_t *value) {
  record("qo_readval", handle, a);
  return answer_value(value);
}
int16_t QORV_CALL qo_increment(int32_t handle, int32_t a, int32_t b) {
  record("qo_increment", handle, a, b);
  return status();
}
int16_t QORV_CALL qo_decrement(int32_t handle, int32_t a, int32_t b) {
  record("qo_decrement", handle, a, b);
  return status();
}
int16_t QORV_CALL qo_transfer(int32_t handle, int32_t a) {
  record("qo_transfer", handle, a);
  return status();
}
int16_t QORV_CALL qo_restore(int32_t handle, int32_t a) {
  record("qo_restore", handle, a);
  return status();
}
int16_t QORV_CALL qo_cpureset(int32_t handle, uint8_t *reply_length, uint8_t *reply) {
  // The recorded scalar is the reply length the caller passed in, read before answer_reply may
  // overwrite it.
  record("qo_cpureset", handle, *reply_length);
  snapshot(reply);
  return answer_reply(reply_length, reply);
}
int16_t QORV_CALL qo_cpuapdu(int32_t handle, int32_t count, uint8_t *command,
                             uint8_t *reply_length, uint8_t *reply) {
  record("qo_cpuapdu", handle, count, *reply_length);
  // Only counts the out-of-range value; the snapshots still copy a fixed 512 bytes, so a bad count
  // never leads them outside the buffer.
  check_count(count);
  snapshot(command);
  snapshot(reply);
  return answer_reply(reply_length, reply);
}
int16_t QORV_CALL qo_cpuapdusource(int32_t handle, int32_t count, uint8_t *command,
                                   uint8_t *reply_length, uint8_t *reply) {
  record("qo_cpuapdusource", handle, count, *reply_length);
  check_count(count);
  snapshot(command);
  snapshot(reply);
  return answer_reply(reply_length, reply);
}
int16_t QORV_CALL qo_cpudown(int32_t handle) {
  record("qo_cpudown", handle);
  return status();
}
int16_t QORV_CALL qo_beep(int32_t handle, uint16_t a) {
  record("qo_beep", handle, a);
  return status();
}
int16_t QORV_CALL qo_setbright(int32_t handle, int32_t a) {
  record("qo_setbright", handle, a);
  return status();
}
int16_t QORV_CALL qo_ctl_mode(int32_t handle, int32_t a) {
  record("qo_ctl_mode", handle, a);
  return status();
}
int16_t QORV_CALL qo_disp_mode(int32_t handle, int32_t a) {
  record("qo_disp_mode", handle, a);
  return status();
}
int16_t QORV_CALL qo_disp_str(int32_t handle, uint8_t *text) {
  record("qo_disp_str", handle);
  return take_input(text);
}
int16_t QORV_CALL qo_high_disp(int32_t handle, int32_t a, int32_t count, uint8_t *data) {
  // The count is recorded as a scalar and checked, but take_input still snapshots all 512 bytes of
  // the display data.
  record("qo_high_disp", handle, a, count);
  check_count(count);
  return take_input(data);
}
int16_t QORV_CALL qo_gettime(int32_t handle, uint8_t *data) {
  record("qo_gettime", handle);
  snapshot(data);
  return answer_bytes(data);
}
int16_t QORV_CALL qo_gettimehex(int32_t handle, uint8_t *data) {
  record("qo_gettimehex", handle);
  snapshot(data);
  return answer_bytes(data);
}
int16_t QORV_CALL qo_settime(int32_t handle, uint8_t *data) {
  record("qo_settime", handle);
  return take_input(data);
}
int16_t QORV_CALL qo_settimehex(int32_t handle, uint8_t *data) {
  record("qo_settimehex", handle);
  return take_input(data);
}
int16_t QORV_CALL qo_swr_eeprom(int32_t handle, int32_t a, int32_t count, uint8_t *data) {
  record("qo_swr_eeprom", handle, a, count);
  check_count(count);
  return take_input(data);
}
int16_t QORV_CALL qo_srd_eeprom(int32_t handle, int32_t a, int32_t count, uint8_t *data) {
  record("qo_srd_eeprom", handle, a, count);
  check_count(count);
  // As with qo_read, the snapshot keeps the caller's buffer as it was before the scripted bytes
  // replace its start.
  snapshot(data);
  return answer_bytes(data);
}

}  // extern "C"
