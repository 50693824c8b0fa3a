// A reader library over PC/SC: the 33 reader functions carried out on PC/SC readers, so that
// programs written for this reader run on any contactless and contact reader that speaks PC/SC
// (pcsc-lite on Linux, WinSCard on Windows). The memory card is reached through the storage-card
// pseudo-APDUs of PC/SC readers, the CPU card with its APDUs as they are. Each function is one
// call on the port's session, under its lock; session.h says which file does what.
#include "session.h"

#include "qorv32.h"

namespace qorvpcsc {
namespace {

// One session per port; a handle is its port number, so handle 1 uses sessions[0] and handle 16
// uses sessions[15].
Session sessions[kPorts];

// The rate is only checked against this list; open_session takes no baud, so any listed rate opens
// the port the same way.
bool valid_baud(int32_t baud) {
  for (int32_t rate : {9600, 19200, 38400, 57600, 115200}) {
    if (baud == rate) return true;
  }
  return false;
}

// Runs `operation` on the open session named by `handle`, under its lock.
template <typename Operation>
int16_t on_session(int32_t handle, Operation operation) {
  // A handle outside 1..kPorts is reported as not open rather than as a bad argument, and is
  // rejected before it can index the array.
  if (handle < 1 || handle > kPorts) return kNotOpen;
  Session& s = sessions[handle - 1];
  // The lock is taken before `open` is read, so a concurrent qo_exit cannot close the session
  // between the check and the operation.
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open ? operation(s) : kNotOpen;
}

// The reader's own peripherals: PC/SC has no standard commands for them.
int16_t not_supported(int32_t handle) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}

}  // namespace
}  // namespace qorvpcsc

using namespace qorvpcsc;

extern "C" {

// On success the handle returned is the port itself, otherwise a negated status: port 3 at 9600
// gives 3, port 3 at 4800 gives -7, and port 0 gives -7.
int32_t QORV_CALL qo_init(int32_t port, int32_t baud) {
  if (port < 1 || port > kPorts || !valid_baud(baud)) return -kBadArgument;
  Session& s = sessions[port - 1];
  std::lock_guard<std::mutex> lock(s.mutex);
  // A second qo_init on an open port fails with -13 and leaves the existing session untouched.
  if (s.open) return -kPortBusy;
  const Status status = open_session(s, port);
  return status == kOk ? port : -status;
}

// Closing clears `open`, so the same port can be opened again with qo_init.
int16_t QORV_CALL qo_exit(int32_t handle) {
  return on_session(handle, [](Session& s) {
    close_session(s);
    return kOk;
  });
}

int16_t QORV_CALL qo_request(int32_t handle, int32_t mode, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    // Mode 1 asks for all cards, mode 0 for the others; any other mode is refused before the card
    // is touched.
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    const Status status = request(s, mode == 1, &atqa);
    // The caller's value is written only on success; the 16-bit ATQA is widened into it.
    if (status == kOk) *value = atqa;
    return status;
  });
}

// The second argument is ignored.
int16_t QORV_CALL qo_anticoll(int32_t handle, int32_t, uint32_t *value) {
  return on_session(handle, [&](Session& s) { return anticollision(s, value); });
}

int16_t QORV_CALL qo_select(int32_t handle, int32_t uid, uint8_t *value) {
  // The signed uid is passed on bit for bit, so -1 selects 0xFFFFFFFF.
  return on_session(handle, [&](Session& s) { return select(s, static_cast<uint32_t>(uid), value); });
}

int16_t QORV_CALL qo_card(int32_t handle, int32_t mode, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    // Request, anticollision and select run in that order; the first failure stops the chain and
    // its status is returned.
    Status status = request(s, mode == 1, &atqa);
    if (status == kOk) status = anticollision(s, &uid);
    if (status == kOk) status = select(s, uid, &sak);
    // The uid is reported only when all three steps succeeded; the SAK from select is not passed
    // back.
    if (status == kOk) *value = uid;
    return status;
  });
}

int16_t QORV_CALL qo_halt(int32_t handle) {
  return on_session(handle, [](Session& s) { return halt(s); });
}

int16_t QORV_CALL qo_load_key(int32_t handle, int32_t mode, int32_t sector, uint8_t *key) {
  return on_session(handle, [&](Session& s) { return load_key(s, mode, sector, key); });
}

int16_t QORV_CALL qo_authentication(int32_t handle, int32_t mode, int32_t sector) {
  return on_session(handle, [&](Session& s) { return authenticate(s, mode, sector); });
}

int16_t QORV_CALL qo_read(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) { return read_block(s, block, data); });
}

int16_t QORV_CALL qo_write(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) { return write_block(s, block, data); });
}

int16_t QORV_CALL qo_initval(int32_t handle, int32_t block, int32_t value) {
  return on_session(handle, [&](Session& s) {
    // The block is checked first, and a failed check is returned without storing anything.
    const Status status = check_block(s, block);
    return status != kOk ? status : store_value(s, block, value);
  });
}

int16_t QORV_CALL qo_readval(int32_t handle, int32_t block, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    int32_t read = 0;
    const Status status = read_value(s, block, &read);
    // The signed value is returned bit for bit, so -5 reaches the caller as 0xFFFFFFFB.
    if (status == kOk) *value = static_cast<uint32_t>(read);
    return status;
  });
}

int16_t QORV_CALL qo_increment(int32_t handle, int32_t block, int32_t amount) {
  // Increment, decrement and restore only record the change as pending; the card sees it when
  // qo_transfer runs.
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Increment, amount); });
}

int16_t QORV_CALL qo_decrement(int32_t handle, int32_t block, int32_t amount) {
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Decrement, amount); });
}

int16_t QORV_CALL qo_transfer(int32_t handle, int32_t block) {
  return on_session(handle, [&](Session& s) { return transfer(s, block); });
}

int16_t QORV_CALL qo_restore(int32_t handle, int32_t block) {
  // A restore carries no amount, so 0 is passed.
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Restore, 0); });
}

int16_t QORV_CALL qo_cpureset(int32_t handle, uint8_t *reply_length, uint8_t *reply) {
  return on_session(handle, [&](Session& s) { return cpu_reset(s, reply_length, reply); });
}

int16_t QORV_CALL qo_cpuapdu(int32_t handle, int32_t count, uint8_t *command, uint8_t *reply_length,
                             uint8_t *reply) {
  return on_session(handle, [&](Session& s) { return exchange(s, count, command, reply_length, reply); });
}

int16_t QORV_CALL qo_cpuapdusource(int32_t handle, int32_t count, uint8_t *command, uint8_t *reply_length,
                                   uint8_t *reply) {
  // This takes exactly the same path as qo_cpuapdu.
  return on_session(handle, [&](Session& s) { return exchange(s, count, command, reply_length, reply); });
}

int16_t QORV_CALL qo_cpudown(int32_t handle) {
  return on_session(handle, [](Session& s) { return cpu_down(s); });
}

// The reader's peripherals still report kNotOpen for a handle that is not open, and kNotSupported
// otherwise; their other arguments are ignored.
int16_t QORV_CALL qo_beep(int32_t handle, uint16_t) { return not_supported(handle); }
int16_t QORV_CALL qo_setbright(int32_t handle, int32_t) { return not_supported(handle); }
int16_t QORV_CALL qo_ctl_mode(int32_t handle, int32_t) { return not_supported(handle); }
int16_t QORV_CALL qo_disp_mode(int32_t handle, int32_t) { return not_supported(handle); }
int16_t QORV_CALL qo_disp_str(int32_t handle, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_high_disp(int32_t handle, int32_t, int32_t, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_gettime(int32_t handle, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_gettimehex(int32_t handle, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_settime(int32_t handle, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_settimehex(int32_t handle, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_swr_eeprom(int32_t handle, int32_t, int32_t, uint8_t *) { return not_supported(handle); }
int16_t QORV_CALL qo_srd_eeprom(int32_t handle, int32_t, int32_t, uint8_t *) { return not_supported(handle); }

}  // extern "C"
