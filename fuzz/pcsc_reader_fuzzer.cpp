// Drives the reader library over PC/SC, on the tests' PC/SC stand-in answering as the input says
// (tests/pcsc/fake_pcsc.h, pcsc_answers_from_input.h): a reader opened, then the 33 reader
// functions with arguments from the input, the service's answers taken from the same bytes.
// Aborts on any broken rule:
//   - PC/SC used as a real service allows it: no context or card handle used once released or
//     never given, no transmission with another protocol's header, no transaction begun twice or
//     ended without one, no wait for a change while a transaction is held;
//   - no transaction is left held when a reader function returns (it would hold every other
//     program off the reader until the next call);
//   - once the reader is closed, or could not be opened, no context, card handle or memory of
//     the service's is left;
//   - every status is one the library documents (0 to 17), and a handle not open answers 12;
//   - nothing is written past what a call may write: 16 bytes a block, the reply's own length
//     (at most 255) for an APDU, at most 33 bytes of ATR (ISO/IEC 7816-3).
//
// The input: one byte choosing the readers' settings, then operations, each an opcode byte and
// its arguments, the service's answers to the calls it makes following them.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checked_calls.h"
#include "fake_pcsc.h"
#include "fuzz_input.h"
#include "pcsc_answers_from_input.h"
#include "qorv32.h"

namespace {

constexpr int32_t kPort = 1;
constexpr int16_t kNotOpen = 12, kHighestStatus = 17;

void check(const char* call, int16_t status) {
  const auto& problems = fake_pcsc::problems();
  if (!problems.empty()) broken(call, problems.front());
  if (fake_pcsc::open_transactions() != 0) broken(call, "returned with a transaction held");
  if (status < 0 || status > kHighestStatus) broken(call, "status " + std::to_string(status));
}

// The settings qo_init reads, set only when they change.
void choose_readers(uint8_t choice) {
  static int last = -1;
  if (choice == last) return;
  last = choice;
  static const char* const kMemory[] = {nullptr, "PICC", "Contact", "no such reader"};
  static const char* const kCpu[] = {nullptr, "Contact", "PICC", ""};
  if (kMemory[choice & 3] != nullptr) {
    setenv("QORV_PCSC_READER", kMemory[choice & 3], 1);
  } else {
    unsetenv("QORV_PCSC_READER");
  }
  if (kCpu[choice >> 2 & 3] != nullptr) {
    setenv("QORV_PCSC_CPU_READER", kCpu[choice >> 2 & 3], 1);
  } else {
    unsetenv("QORV_PCSC_CPU_READER");
  }
}

class Harness {
 public:
  explicit Harness(FuzzInput& in) : in_(in) {}

  void run() {
    choose_readers(in_.byte() & 0x0F);
    const int32_t opened = qo_init(kPort, 9600);
    open_ = opened == kPort;
    if (opened != kPort) {
      if (opened != -7 && opened != -16) broken("qo_init", "answered " + std::to_string(opened));
      if (fake_pcsc::open_contexts() != 0) broken("qo_init", "a failed open kept its context");
    }
    int operations = 0;
    while (!in_.done() && ++operations <= 200) step(in_.byte());
    const int16_t closed = qo_exit(kPort);
    if (closed != (opened == kPort ? 0 : kNotOpen)) broken("qo_exit", "answered " + std::to_string(closed));
    check("qo_exit", closed);
    if (fake_pcsc::open_contexts() != 0 || fake_pcsc::open_cards() != 0 || fake_pcsc::allocations() != 0) {
      broken("qo_exit", "a context, a card handle or the service's memory was left");
    }
  }

 private:
  int32_t block() {
    const uint8_t kind = in_.byte();
    return kind < 0xF0 ? in_.byte() : in_.int32();
  }
  int32_t small() {
    const uint8_t kind = in_.byte();
    return kind < 0xF0 ? kind % 4 : in_.int32();
  }
  int32_t handle() { return in_.done() || (in_.byte() & 0x3F) != 0 ? kPort : kPort + 1; }

  void step(uint8_t opcode) {
    uint32_t value = 0;
    uint8_t byte = 0;
    Buffer buffer;
    const char* call = "";
    int16_t status = 0;
    const int32_t h = handle();
    switch (opcode % 32) {
      case 0: {
        call = "qo_request";
        const int32_t mode = small();
        status = qo_request(h, mode, &value);
        break;
      }
      case 1: {
        call = "qo_anticoll";
        status = qo_anticoll(h, 0, &value);
        if (status == 0) uid_ = value;
        break;
      }
      case 2: {
        call = "qo_select";
        const int32_t uid = in_.byte() < 0xE0 ? static_cast<int32_t>(uid_) : in_.int32();
        status = qo_select(h, uid, &byte);
        break;
      }
      case 3: {
        call = "qo_card";
        const int32_t mode = small();
        status = qo_card(h, mode, &value);
        if (status == 0) uid_ = value;
        break;
      }
      case 4:
        call = "qo_halt";
        status = qo_halt(h);
        break;
      case 5: {
        call = "qo_load_key";
        const int32_t mode = small(), sector = in_.number();
        in_.bytes(buffer.bytes, 6);
        status = qo_load_key(h, mode, sector, buffer.bytes);
        break;
      }
      case 6: {
        call = "qo_authentication";
        const int32_t mode = small(), sector = in_.number();
        status = qo_authentication(h, mode, sector);
        break;
      }
      case 7: {
        call = "qo_read";
        const int32_t b = block();
        status = qo_read(h, b, buffer.bytes);
        if (!buffer.untouched_from(status == 0 ? 16 : 0)) broken(call, "wrote past the block, or on a failure");
        break;
      }
      case 8: {
        call = "qo_write";
        const int32_t b = block();
        in_.bytes(buffer.bytes, 16);
        status = qo_write(h, b, buffer.bytes);
        break;
      }
      case 9: {
        call = "qo_initval";
        const int32_t b = block(), v = in_.int32();
        status = qo_initval(h, b, v);
        break;
      }
      case 10: {
        call = "qo_readval";
        const int32_t b = block();
        status = qo_readval(h, b, &value);
        break;
      }
      case 11:
      case 12: {
        const int32_t b = block(), amount = in_.number();
        call = opcode % 32 == 11 ? "qo_increment" : "qo_decrement";
        status = opcode % 32 == 11 ? qo_increment(h, b, amount) : qo_decrement(h, b, amount);
        break;
      }
      case 13: {
        call = "qo_transfer";
        const int32_t b = block();
        status = qo_transfer(h, b);
        break;
      }
      case 14: {
        call = "qo_restore";
        const int32_t b = block();
        status = qo_restore(h, b);
        break;
      }
      case 15: {
        call = "qo_cpureset";
        status = qo_cpureset(h, &byte, buffer.bytes);
        const size_t written = status == 0 ? byte : 0;
        if (status == 0 && byte > 33) broken(call, "an ATR of " + std::to_string(byte) + " bytes");
        if (!buffer.untouched_from(written)) broken(call, "wrote past the ATR");
        break;
      }
      case 16:
      case 17: {
        call = opcode % 32 == 16 ? "qo_cpuapdu" : "qo_cpuapdusource";
        const uint8_t kind = in_.byte();
        const int32_t count = kind < 0xF0 ? kind % 24 : kind < 0xFC ? in_.byte() * 2 : in_.int32();
        Buffer command;
        if (count > 0 && count <= kBufferSize) in_.bytes(command.bytes, static_cast<size_t>(count));
        status = opcode % 32 == 16 ? qo_cpuapdu(h, count, command.bytes, &byte, buffer.bytes)
                                   : qo_cpuapdusource(h, count, command.bytes, &byte, buffer.bytes);
        if (!buffer.untouched_from(status == 0 ? byte : 0)) broken(call, "wrote past the reply's length");
        break;
      }
      case 18:
        call = "qo_cpudown";
        status = qo_cpudown(h);
        break;
      default: {
        // The reader's own peripherals, which PC/SC has no commands for.
        call = "a peripheral";
        const int16_t statuses[] = {qo_beep(h, 1), qo_setbright(h, 1), qo_ctl_mode(h, 0), qo_disp_mode(h, 0),
                                    qo_disp_str(h, buffer.bytes), qo_high_disp(h, 0, 1, buffer.bytes),
                                    qo_gettime(h, buffer.bytes), qo_gettimehex(h, buffer.bytes),
                                    qo_settime(h, buffer.bytes), qo_settimehex(h, buffer.bytes),
                                    qo_swr_eeprom(h, 0, 1, buffer.bytes), qo_srd_eeprom(h, 0, 1, buffer.bytes)};
        for (int16_t each : statuses) {
          if (each != (h == kPort && open_ ? 15 : kNotOpen)) broken(call, "answered " + std::to_string(each));
        }
        if (!buffer.untouched_from(0)) broken(call, "wrote a buffer");
        status = statuses[0];
        break;
      }
    }
    check(call, status);
    if (!(h == kPort && open_) && status != kNotOpen) broken(call, "a handle not open answered " + std::to_string(status));
  }

  FuzzInput& in_;
  bool open_ = false;
  uint32_t uid_ = 0;  // the last UID found, for a select to name
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  PcscAnswersFromInput answers(in);
  fake_pcsc::answer_from(&answers);
  Harness(in).run();
  fake_pcsc::answer_from(nullptr);
  return 0;
}
