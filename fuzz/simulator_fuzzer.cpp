// Drives the simulated reader as a program does: a reader opened on one port, then a sequence of
// the 33 reader functions with arguments from the input, most of them aimed at the sector last
// authenticated so that reads, writes, value blocks and transfers are reached. A model kept
// beside the reader, from the rules real cards and readers follow, aborts on any broken rule:
//   - the card's state changes only as ISO/IEC 14443-3 allows: only a card in IDLE (or in HALT,
//     for a request for all cards) answers a request; anticollision and select only in READY;
//     authentication and halt only once selected; block operations only in the sector
//     authenticated; a refusal sends the card back to IDLE (or HALT) and ends its session;
//   - a block reads back as last written, initialised or transferred; a value block's value is
//     its encoding's; a transfer only follows an increment, decrement or restore, and stores
//     their result; the manufacturer block never changes; key A never reads back;
//   - an argument outside the card's layout, the reader's ranges or the open handles is refused
//     with its own status and changes nothing;
//   - no reply is longer than its stated maximum, and nothing is written past it: 16 bytes a
//     block, 7 clock bytes, `count` EEPROM bytes, an ATR of at most 33 bytes (ISO/IEC 7816-3),
//     a response of at most 255 bytes ending in a status word;
//   - the clock reads as a real date with its weekday, near what it was set to; the EEPROM
//     reads back what was written.
//
// The input: one byte for the field (a 1K card, a 4K card or none), then operations, each an
// opcode byte and its arguments (see step()); a short input reads zeros.
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "checked_calls.h"
#include "fuzz_input.h"
#include "qorv32.h"
#include "status.h"

namespace {

// The only port the reader is opened on. handle() always returns it, so every operation in step()
// reaches the open reader, while not_open() probes other handles.
constexpr int32_t kPort = 1;
// Size of the model's EEPROM mirror. eeprom_range() bounds every address and count against it.
constexpr int kEepromSize = 1024;
constexpr uint32_t kDefaultUid = 0x7E195AC2;  // the fresh card's UID bytes C2 5A 19 7E

using qorvsim::kBadArgument;
using qorvsim::kBadClock;
using qorvsim::kCardNotPowered;
using qorvsim::kNoCard;
using qorvsim::kNotOpen;
using qorvsim::kNotSelected;
using qorvsim::kOk;
using qorvsim::kOutOfRange;
using qorvsim::kPortBusy;

// The rule, and the number at fault when there is one; built only when the rule is broken.
void expect(bool holds, const char* call, const char* rule, long long detail = LLONG_MIN) {
  // The message string is built only when the rule fails, so passing checks cost nothing.
  // LLONG_MIN is the sentinel for no detail, so a detail of exactly LLONG_MIN prints as the bare
  // rule.
  if (!holds) broken(call, detail == LLONG_MIN ? std::string(rule) : rule + std::string(" ") + std::to_string(detail));
}

using Block = std::array<uint8_t, 16>;

// Value blocks: value, inverted value, value (little-endian), address, inverted, address, inverted.
Block value_block(int32_t value, uint8_t address) {
  // Worked example: value 1 at address 5 gives 01 00 00 00, FE FF FF FF, 01 00 00 00, 05 FA 05 FA.
  Block block{};
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    // Bytes 0-3 and 8-11 both hold the value, low byte first; bytes 4-7 hold its bitwise inverse.
    block[i] = block[8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    block[4 + i] = static_cast<uint8_t>(~bits >> (8 * i));
  }
  block[12] = block[14] = address;
  block[13] = block[15] = static_cast<uint8_t>(~address);
  return block;
}

// Takes the value from bytes 0-3 and rebuilds the whole block from it and the address in byte 12.
// Any byte that differs means the block holds no value, so a bad inverted copy or address pair
// yields nullopt.
std::optional<int32_t> value_of(const Block& block) {
  // Byte 3 is widened to uint32_t before shifting by 24, so a high byte of 0x80 or more does not
  // shift into an int's sign bit.
  const int32_t value = static_cast<int32_t>(block[0] | block[1] << 8 | block[2] << 16 |
                                             static_cast<uint32_t>(block[3]) << 24);
  if (value_block(value, block[12]) != block) return std::nullopt;
  return value;
}

// The calendar of a clock with two-digit years, 2000 to 2099.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// Month must be 1 to 12, since it indexes the table at month - 1. February of a leap year, such as
// 2000 (divisible by 400), gets 29 days.
int days_in(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}
// 1 Monday .. 7 Sunday (Sakamoto's method).
int weekday_of(int year, int month, int day) {
  // Trace for 2000-01-01: the month is below 3, so year becomes 1999; 1999 + 499 - 19 + 4 + 0 + 1
  // = 2484, and 2484 % 7 = 6, which is Saturday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  const int sunday_zero = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
  // The method counts Sunday as 0; here it is mapped to 7 so weeks run 1 (Monday) to 7 (Sunday).
  return sunday_zero == 0 ? 7 : sunday_zero;
}
// 36525 days covers 2000 to 2099 exactly, because 2000 is a leap year and so the span has 25 leap
// years. check_clock() uses it as a modulus so that a clock wrapping from 2099 to 2000 still
// counts as running forward.
constexpr int64_t kCentury = 36525LL * 86400;  // 2000-01-01 to 2100-01-01

struct ClockValue {
  int fields[7];  // year (two digits), month, day, hour, minute, second, weekday
};

// With bcd, each byte is two decimal digits (0x59 reads 59) and a nibble above 9 rejects the whole
// value; otherwise each byte is taken as its binary value. Reads pass with_weekday so the seventh
// byte must match the computed weekday. Sets pass false, so the weekday byte is neither decoded
// nor checked.
std::optional<ClockValue> decode(const uint8_t* bytes, bool bcd, bool with_weekday) {
  ClockValue value{};
  for (int i = 0; i < (with_weekday ? 7 : 6); ++i) {
    const int high = bytes[i] >> 4, low = bytes[i] & 0xF;
    if (bcd && (high > 9 || low > 9)) return std::nullopt;
    value.fields[i] = bcd ? high * 10 + low : bytes[i];
  }
  const int* f = value.fields;
  // Hour, minute and second need no lower bound, because they come from unsigned bytes.
  if (f[0] > 99 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > days_in(2000 + f[0], f[1]) || f[3] > 23 ||
      f[4] > 59 || f[5] > 59) {
    return std::nullopt;
  }
  if (with_weekday && f[6] != weekday_of(2000 + f[0], f[1], f[2])) return std::nullopt;
  return value;
}

// Seconds from 2000-01-01 00:00:00. Example: year 1, month 3, day 2 at midnight gives 366 (2000) +
// 31 + 28 + 1 = 426 days, which is 36806400 seconds.
int64_t seconds_of(const ClockValue& value) {
  int64_t days = 0;
  for (int year = 2000; year < 2000 + value.fields[0]; ++year) days += leap(year) ? 366 : 365;
  for (int month = 1; month < value.fields[1]; ++month) days += days_in(2000 + value.fields[0], month);
  days += value.fields[2] - 1;
  return days * 86400 + value.fields[3] * 3600 + value.fields[4] * 60 + value.fields[5];
}

// The ISO/IEC 14443-3 card states, with Active meaning selected.
enum class CardState { Idle, Ready, Active, Halted };

// What the reader and its cards hold, as the rules say they change.
struct Model {
  bool four_k = false;
  bool field_empty = false;
  CardState state = CardState::Idle;
  // Set when a request for all cards woke a halted card, so that a later refusal sends the card
  // back to Halted rather than Idle.
  bool woken_from_halt = false;
  // -1 means no sector is authenticated; may_touch() then refuses every block.
  int authenticated_sector = -1;
  int aimed_sector = 1;  // where blocks are picked while no sector is authenticated
  // A transfer is allowed only while this is set. register_value can be empty even when it is set,
  // if the source block was unknown to the model; the transfer then leaves the target block
  // unknown.
  bool register_loaded = false;
  std::optional<int32_t> register_value;
  uint8_t register_address = 0;
  // An empty entry means the model does not know the block's contents, so the first read records
  // them and later reads must match. Trailers are never stored.
  std::array<std::optional<Block>, 256> blocks;  // data blocks as known to the program
  bool cpu_powered = false;
  // The constructor fills this with 0xFF, so a read of an address never written must return 0xFF
  // bytes.
  std::array<uint8_t, kEepromSize> eeprom;
  std::optional<int64_t> clock_set_to;  // seconds from 2000, and when it was set
  // Wall-clock seconds when the clock was last set; check_clock() allows the real time elapsed
  // since then.
  int64_t clock_set_at = 0;

  Model() { eeprom.fill(0xFF); }

  // A 1K card has 16 sectors of 4 blocks. A 4K card has 32 sectors of 4 blocks (blocks 0-127),
  // then 8 sectors of 16 blocks (blocks 128-255), for 40 sectors.
  int block_count() const { return four_k ? 256 : 64; }
  int sector_count() const { return four_k ? 40 : 16; }
  static int sector_of(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
  static int first_block(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
  static int blocks_in(int sector) { return sector < 32 ? 4 : 16; }
  // Example: block 200 is in sector 32 + 72 / 16 = 36; that sector starts at 128 + 4 * 16 = 192,
  // so its trailer is block 207.
  static bool is_trailer(int block) {
    const int sector = sector_of(block);
    return block == first_block(sector) + blocks_in(sector) - 1;
  }
  bool valid_block(int32_t block) const { return block >= 0 && block < block_count(); }
  bool selected() const { return state == CardState::Active; }
  bool may_touch(int block) const { return selected() && authenticated_sector == sector_of(block); }

  // The card's answer to anything it refuses.
  void refuse() {
    // A halted card stays halted. Otherwise the card returns to Halted if a request woke it from
    // halt, and to Idle if not.
    if (state != CardState::Halted) state = woken_from_halt ? CardState::Halted : CardState::Idle;
    end_session();
  }
  void end_session() {
    authenticated_sector = -1;
    register_loaded = false;
  }
};

// Runs the reader and the Model side by side. Each step calls the reader, then checks the returned
// status and outputs against the model, then updates the model only as the outcome allows.
class Harness {
 public:
  explicit Harness(FuzzInput& in) : in_(in) {}

  void run() {
    // Byte values 0 and 1 give a 1K card, 2 gives a 4K card, and 3 gives an empty field, with the
    // card type still set to 1k.
    const uint8_t field = in_.byte() % 4;
    model_.four_k = field == 2;
    model_.field_empty = field == 3;
    // These variables are set before qo_init opens the reader.
    setenv("QORV_SIM_CARD_TYPE", model_.four_k ? "4k" : "1k", 1);
    if (model_.field_empty) {
      setenv("QORV_SIM_FIELD", "empty", 1);
    } else {
      unsetenv("QORV_SIM_FIELD");
    }
    expect(qo_init(kPort, 9600) == kPort, "qo_init", "the reader does not open");
    int operations = 0;
    while (!in_.done() && ++operations <= 100) step(in_.byte());
    expect(qo_exit(kPort) == kOk, "qo_exit", "the reader does not close");
    // A second close of the same port must report the port not open.
    expect(qo_exit(kPort) == kNotOpen, "qo_exit", "a closed reader still answers");
  }

 private:
  // A block: mostly in the sector authenticated (or aimed at), else any byte or any number.
  int32_t block() {
    const uint8_t kind = in_.byte();
    if (kind < 0xC0) {
      const int sector = model_.authenticated_sector >= 0 ? model_.authenticated_sector : model_.aimed_sector;
      return Model::first_block(sector) + kind % Model::blocks_in(sector);
    }
    return kind < 0xF8 ? in_.byte() : in_.int32();
  }
  int32_t sector() {
    const uint8_t kind = in_.byte();
    // Most kinds give a sector that exists on the current card; the rest give any int32 to reach
    // the argument checks.
    return kind < 0xE0 ? kind % model_.sector_count() : in_.int32();
  }
  int32_t key_type() {
    const uint8_t kind = in_.byte();
    return kind < 0xF0 ? kind & 1 : in_.int32();
  }
  // Mostly the all-0xFF key, sometimes a second fixed key, otherwise six bytes from the input.
  void key(uint8_t* out) {
    const uint8_t kind = in_.byte();
    static const uint8_t kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t kOther[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    if (kind < 0xC0) {
      std::memcpy(out, kTransport, 6);
    } else if (kind < 0xE0) {
      std::memcpy(out, kOther, 6);
    } else {
      in_.bytes(out, 6);
    }
  }
  int32_t handle() { return kPort; }

  // A card command's outcome: never a success the state forbids; a refusal ends the session.
  void card_outcome(const char* call, int16_t status, bool allowed) {
    if (model_.field_empty) {
      expect(status == kNoCard, call, "answered with no card in the field:", status);
      return;
    }
    expect(status != kOk || allowed, call, "succeeded in a state that does not allow it");
    if (status != kOk) model_.refuse();
  }
  // An argument the reader refuses before the card sees it.
  bool refused_argument(const char* call, int16_t status, bool bad) {
    if (!bad || model_.field_empty) return false;
    expect(status == kBadArgument, call, "a bad argument answered:", status);
    return true;
  }

  void request(const char* call, int32_t mode, int16_t status) {
    // A request for all cards (mode 1) also wakes a halted card; a request for idle cards (mode 0)
    // reaches only an Idle card.
    const bool answers = model_.state == CardState::Idle || (model_.state == CardState::Halted && mode == 1);
    card_outcome(call, status, answers);
    if (status == kOk) {
      model_.woken_from_halt = model_.state == CardState::Halted;
      model_.state = CardState::Ready;
    }
  }
  void anticollision(const char* call, uint32_t uid, int16_t status) {
    card_outcome(call, status, model_.state == CardState::Ready);
    // The UID is checked only on the 1K card.
    if (status == kOk && !model_.four_k) expect(uid == kDefaultUid, call, "another card's UID");
  }
  void select(const char* call, uint32_t uid, int16_t status) {
    // Only the UID kDefaultUid can be selected; any other UID must fail and reset the card.
    card_outcome(call, status, model_.state == CardState::Ready && uid == kDefaultUid);
    if (status == kOk) model_.state = CardState::Active;
  }

  void read(int32_t block, int16_t status, const Buffer& data) {
    // Checked before anything else, so a failed or refused read must also leave bytes 16 onward
    // unwritten.
    expect(data.untouched_from(16), "qo_read", "wrote past the block");
    if (refused_argument("qo_read", status, !model_.valid_block(block))) return;
    card_outcome("qo_read", status, model_.may_touch(block));
    if (status != kOk) return;
    Block read;
    std::memcpy(read.data(), data.bytes, 16);
    // Only bytes 0-5, key A, of a trailer are checked, and they must read as zeros; the rest of
    // the trailer is not modelled.
    if (Model::is_trailer(block)) {
      for (int i = 0; i < 6; ++i) expect(read[static_cast<size_t>(i)] == 0, "qo_read", "key A read back");
      return;
    }
    auto& known = model_.blocks[static_cast<size_t>(block)];
    expect(!known || *known == read, "qo_read", "a block is not as last written:", block);
    known = read;
  }
  void write(int32_t block, int16_t status, const Block& data) {
    if (refused_argument("qo_write", status, !model_.valid_block(block))) return;
    // On a valid block with a card present, kBadArgument is accepted only for a trailer.
    if (status == kBadArgument && !model_.field_empty) {
      // Access bytes that would lock a trailer are refused by the reader, and change nothing.
      expect(Model::is_trailer(block), "qo_write", "a data block refused as a bad argument");
      return;
    }
    card_outcome("qo_write", status, model_.may_touch(block));
    if (status != kOk) return;
    expect(block != 0, "qo_write", "the manufacturer block was written");
    // The model stores data blocks only; trailers stay unknown.
    if (!Model::is_trailer(block)) model_.blocks[static_cast<size_t>(block)] = data;
  }
  void init_value(int32_t block, int32_t value, int16_t status) {
    if (refused_argument("qo_initval", status, !model_.valid_block(block))) return;
    card_outcome("qo_initval", status, model_.may_touch(block) && !Model::is_trailer(block));
    if (status != kOk) return;
    expect(block != 0, "qo_initval", "the manufacturer block was written");
    // The address byte is the block number, which fits exactly in a uint8_t for the at most 256
    // blocks.
    model_.blocks[static_cast<size_t>(block)] = value_block(value, static_cast<uint8_t>(block));
  }
  void read_value(int32_t block, uint32_t value, int16_t status) {
    if (refused_argument("qo_readval", status, !model_.valid_block(block))) return;
    card_outcome("qo_readval", status, model_.may_touch(block) && !Model::is_trailer(block));
    if (status != kOk) return;
    const auto& known = model_.blocks[static_cast<size_t>(block)];
    // A block the model has never seen is not checked.
    if (!known) return;
    const auto expected = value_of(*known);
    expect(expected.has_value(), "qo_readval", "a block that holds no value read as one");
    expect(static_cast<uint32_t>(*expected) == value, "qo_readval", "not the value the block holds");
  }
  // Increment, decrement or restore: the value changed by `change` into the transfer register.
  void load_register(const char* call, int32_t block, int64_t change, bool bad_amount, int16_t status) {
    if (refused_argument(call, status, bad_amount || !model_.valid_block(block))) return;
    card_outcome(call, status, model_.may_touch(block) && !Model::is_trailer(block));
    if (status != kOk) return;
    model_.register_loaded = true;
    // Cleared first, so an unknown source block leaves the register loaded but with an unknown
    // value.
    model_.register_value.reset();
    const auto& known = model_.blocks[static_cast<size_t>(block)];
    if (!known) return;
    const auto value = value_of(*known);
    expect(value.has_value(), call, "a block that holds no value was taken as one");
    const int64_t result = *value + change;
    expect(result >= INT32_MIN && result <= INT32_MAX, call, "a value overflowed");
    model_.register_value = static_cast<int32_t>(result);
    // The register keeps the source block's address byte, so a transfer into another block stores
    // that byte, not the target's number.
    model_.register_address = (*known)[12];
  }
  void transfer(int32_t block, int16_t status) {
    if (refused_argument("qo_transfer", status, !model_.valid_block(block))) return;
    card_outcome("qo_transfer", status,
                 model_.may_touch(block) && !Model::is_trailer(block) && model_.register_loaded);
    if (status != kOk) return;
    expect(block != 0, "qo_transfer", "the manufacturer block was written");
    auto& known = model_.blocks[static_cast<size_t>(block)];
    known.reset();
    if (model_.register_value) known = value_block(*model_.register_value, model_.register_address);
    // Cleared after each transfer, so a second transfer needs another increment, decrement or
    // restore.
    model_.register_loaded = false;
  }

  void check_clock(const char* call, const Buffer& data, bool bcd, int16_t status) {
    // The clock belongs to the reader, not the card, so it must answer kOk even with no card in
    // the field.
    expect(status == kOk, call, "the clock could not be read");
    expect(data.untouched_from(7), call, "wrote past the seven clock bytes");
    const auto value = decode(data.bytes, bcd, true);
    expect(value.has_value(), call, "the clock reads as no date; year byte", data.bytes[0]);
    if (!model_.clock_set_to) return;
    const int64_t elapsed = static_cast<int64_t>(std::time(nullptr)) - model_.clock_set_at;
    // The clock's advance since it was set, taken modulo the century. Example: set to 2099-12-31
    // 23:59:59 (kCentury - 1) and read as 2000-01-01 00:00:00 gives 1 second. A clock that went
    // backwards gives a value near kCentury and fails the check.
    const int64_t ran = ((seconds_of(*value) - *model_.clock_set_to) % kCentury + kCentury) % kCentury;
    // Two seconds of slack cover rounding between the reader's clock and time().
    expect(ran <= elapsed + 2, call, "the clock is not where it was set; seconds on:", ran);
  }
  void set_clock(const char* call, const Buffer& data, bool bcd, int16_t status) {
    const auto value = decode(data.bytes, bcd, false);
    // An invalid date must answer kBadClock and leaves the model's clock setting unchanged.
    expect(status == (value ? kOk : kBadClock), call, "answered:", status);
    if (!value) return;
    model_.clock_set_to = seconds_of(*value);
    model_.clock_set_at = static_cast<int64_t>(std::time(nullptr));
  }

  static bool eeprom_range(int32_t address, int32_t count) {
    // Written as address <= size - count rather than address + count <= size, so an address near
    // INT32_MAX cannot overflow. Example: address 1020 with count 4 fits; count 5 does not.
    return address >= 0 && count >= 0 && count <= kBufferSize && address <= kEepromSize - count;
  }

  void response(const char* call, int16_t status, uint8_t length, const Buffer& reply) {
    if (model_.field_empty) {
      expect(status == kNoCard, call, "answered with no card in the field");
      return;
    }
    // An exchange succeeds only after a reset has powered the CPU card and before a power-down.
    expect(status == (model_.cpu_powered ? kOk : kCardNotPowered), call, "answered:", status);
    if (status != kOk) return;
    expect(reply.untouched_from(length), call, "wrote past the reply's length");
    expect(length >= 2, call, "a response without a status word");
    const uint8_t sw1 = reply.bytes[length - 2];
    // SW1 must be in 61-6F or 90-9F.
    expect((sw1 >= 0x61 && sw1 <= 0x6F) || (sw1 >= 0x90 && sw1 <= 0x9F), call, "SW1 is not a status");
  }

  void exchange(bool source) {
    const char* call = source ? "qo_cpuapdusource" : "qo_cpuapdu";
    const uint8_t kind = in_.byte();
    // Kinds below 0xF0 give a count from 0 to 23; kinds below 0xFC give an even count up to 510;
    // the rest give any int32, including negative counts.
    const int32_t count = kind < 0xF0 ? kind % 24 : kind < 0xFC ? in_.byte() * 2 : in_.int32();
    Buffer command, reply;
    std::memset(command.bytes, 0, sizeof command.bytes);
    // Command bytes are read from the input only for a count the buffer holds, so an out-of-range
    // count consumes no further input.
    if (count > 0 && count <= kBufferSize) in_.bytes(command.bytes, static_cast<size_t>(count));
    uint8_t length = 0;
    const int16_t status = source ? qo_cpuapdusource(handle(), count, command.bytes, &length, reply.bytes)
                                  : qo_cpuapdu(handle(), count, command.bytes, &length, reply.bytes);
    // With a card present, an out-of-range count must be refused before the card's power state
    // matters.
    if (!model_.field_empty && (count < 0 || count > kBufferSize)) {
      expect(status == kBadArgument, call, "a count out of range answered:", status);
      expect(reply.untouched_from(0), call, "a refused exchange wrote a reply");
      return;
    }
    response(call, status, length, reply);
  }

  // Every function called with a handle no reader is open on answers 12.
  void not_open() {
    // Ports around the open one, the int32 extremes, and negative values.
    static const int32_t kHandles[] = {0, -1, 2, 16, 17, INT_MIN, INT_MAX, -kPort};
    const int32_t h = kHandles[in_.byte() % 8];
    uint32_t value = 0;
    uint8_t byte = 0;
    Buffer buffer;
    // The elements of a braced list are evaluated in order, so qo_exit on the unopened handle runs
    // first and the open port stays open for the remaining calls.
    const int16_t statuses[] = {
        qo_exit(h), qo_request(h, 0, &value), qo_anticoll(h, 0, &value), qo_select(h, 0, &byte),
        qo_card(h, 0, &value), qo_halt(h), qo_load_key(h, 0, 0, buffer.bytes), qo_authentication(h, 0, 0),
        qo_read(h, 1, buffer.bytes), qo_write(h, 1, buffer.bytes), qo_initval(h, 1, 0), qo_readval(h, 1, &value),
        qo_increment(h, 1, 1), qo_decrement(h, 1, 1), qo_transfer(h, 1), qo_restore(h, 1),
        qo_cpureset(h, &byte, buffer.bytes), qo_cpuapdu(h, 4, buffer.bytes, &byte, buffer.bytes),
        qo_cpuapdusource(h, 4, buffer.bytes, &byte, buffer.bytes), qo_cpudown(h), qo_beep(h, 1),
        qo_setbright(h, 1), qo_ctl_mode(h, 0), qo_disp_mode(h, 0), qo_disp_str(h, buffer.bytes),
        qo_high_disp(h, 0, 1, buffer.bytes), qo_gettime(h, buffer.bytes), qo_gettimehex(h, buffer.bytes),
        qo_settime(h, buffer.bytes), qo_settimehex(h, buffer.bytes), qo_swr_eeprom(h, 0, 1, buffer.bytes),
        qo_srd_eeprom(h, 0, 1, buffer.bytes)};
    for (int16_t status : statuses) expect(status == kNotOpen, "a handle not open", "answered:", status);
    // value and byte start at zero, so any nonzero result shows a call on an unopened handle wrote
    // its output.
    expect(value == 0 && byte == 0, "a handle not open", "a result was written");
  }

  void step(uint8_t opcode) {
    uint32_t value = 0;
    uint8_t byte = 0;
    Buffer buffer;
    switch (opcode % 32) {
      // The sector, key type and key are read before any call, so their input bytes are consumed
      // even when the session fails early.
      case 0: {  // a session: the card found, the key loaded, the sector authenticated
        const int32_t s = sector(), type = key_type();
        key(buffer.bytes);
        request("qo_card", 1, qo_request(handle(), 1, &value));
        // Anticollision runs only if the request left the card Ready, and select only if
        // anticollision kept it there, since any refusal has already reset the model.
        if (model_.state == CardState::Ready) {
          const int16_t found = qo_anticoll(handle(), 0, &value);
          anticollision("qo_card", value, found);
          if (model_.state == CardState::Ready) {
            select("qo_card", value, qo_select(handle(), static_cast<int32_t>(value), &byte));
          }
        }
        // Key loading accepts sectors 0 to 39 whatever the card, while authentication checks the
        // current card's sector count.
        expect(qo_load_key(handle(), type, s, buffer.bytes) == (type >= 0 && type <= 1 && s >= 0 && s < 40 ? kOk : kBadArgument),
               "qo_load_key", "a key refused or a bad one taken");
        authenticate(type, s);
        break;
      }
      case 1: {
        // Two bytes are read: the first chooses, and either a second byte's low bit gives mode 0
        // or 1, or an int32 follows.
        const int32_t mode = in_.byte() < 0xF0 ? in_.byte() & 1 : in_.int32();
        const int16_t status = qo_request(handle(), mode, &value);
        if (!refused_argument("qo_request", status, mode != 0 && mode != 1)) request("qo_request", mode, status);
        break;
      }
      case 2: {
        const int16_t status = qo_anticoll(handle(), in_.int32(), &value);
        anticollision("qo_anticoll", value, status);
        break;
      }
      case 3: {
        const uint32_t uid = in_.byte() < 0xE0 ? kDefaultUid : static_cast<uint32_t>(in_.int32());
        select("qo_select", uid, qo_select(handle(), static_cast<int32_t>(uid), &byte));
        break;
      }
      case 4: {
        const int32_t mode = in_.byte() & 1;
        const int16_t status = qo_card(handle(), mode, &value);
        // Request, anticollision and select in turn: it succeeds only where a request would.
        request("qo_card", mode, status);
        // A successful qo_card has done request, anticollision and select, so the card is now
        // selected.
        if (status == kOk) model_.state = CardState::Active;
        break;
      }
      case 5: {
        const int16_t status = qo_halt(handle());
        card_outcome("qo_halt", status, model_.selected());
        if (status == kOk) {
          model_.state = CardState::Halted;
          // A halted card is asleep; only a request for all cards wakes it, and the
          // woken_from_halt flag then starts over.
          model_.woken_from_halt = false;
          model_.end_session();
        } else if (!model_.field_empty) {
          // With a card present, a refused halt must answer kNotSelected.
          expect(status == kNotSelected, "qo_halt", "answered:", status);
        }
        break;
      }
      case 6: {
        const int32_t type = key_type(), s = sector();
        key(buffer.bytes);
        const int16_t status = qo_load_key(handle(), type, s, buffer.bytes);
        expect(status == (type >= 0 && type <= 1 && s >= 0 && s < 40 ? kOk : kBadArgument), "qo_load_key",
               "answered:", status);
        break;
      }
      case 7: {
        const int32_t type = key_type(), s = sector();
        authenticate(type, s);
        break;
      }
      case 8: {
        const int32_t b = block();
        read(b, qo_read(handle(), b, buffer.bytes), buffer);
        break;
      }
      case 9: {
        const int32_t b = block();
        Block data;
        in_.bytes(data.data(), data.size());
        std::memcpy(buffer.bytes, data.data(), data.size());
        write(b, qo_write(handle(), b, buffer.bytes), data);
        break;
      }
      case 10: {
        // number() mostly gives a value from 0 to 255, and sometimes any int32.
        const int32_t b = block(), v = in_.number();
        init_value(b, v, qo_initval(handle(), b, v));
        break;
      }
      case 11: {
        const int32_t b = block();
        const int16_t status = qo_readval(handle(), b, &value);
        read_value(b, value, status);
        break;
      }
      case 12:
      case 13: {
        const int32_t b = block(), amount = in_.number();
        const bool up = opcode % 32 == 12;
        const int16_t status = up ? qo_increment(handle(), b, amount) : qo_decrement(handle(), b, amount);
        // A negative amount is a bad argument. A decrement is modelled as a negative change.
        load_register(up ? "qo_increment" : "qo_decrement", b, up ? int64_t{amount} : -int64_t{amount}, amount < 0,
                      status);
        break;
      }
      case 14: {
        const int32_t b = block();
        // A restore loads the block's own value into the register unchanged.
        load_register("qo_restore", b, 0, false, qo_restore(handle(), b));
        break;
      }
      case 15: {
        const int32_t b = block();
        transfer(b, qo_transfer(handle(), b));
        break;
      }
      case 16: {
        const int16_t status = qo_cpureset(handle(), &byte, buffer.bytes);
        if (model_.field_empty) {
          expect(status == kNoCard, "qo_cpureset", "answered with no card in the field");
          break;
        }
        expect(status == kOk, "qo_cpureset", "answered:", status);
        // An ATR is 2 to 33 bytes long, and its first byte must be 0x3B or 0x3F.
        expect(byte >= 2 && byte <= 33, "qo_cpureset", "an ATR's length:", byte);
        expect(buffer.bytes[0] == 0x3B || buffer.bytes[0] == 0x3F, "qo_cpureset", "no initial character");
        expect(buffer.untouched_from(byte), "qo_cpureset", "wrote past the ATR");
        model_.cpu_powered = true;
        break;
      }
      case 17:
      case 18:
        exchange(opcode % 32 == 18);
        break;
      case 19: {
        const int16_t status = qo_cpudown(handle());
        expect(status == (model_.field_empty ? kNoCard : kOk), "qo_cpudown", "answered:", status);
        // The card is counted as unpowered after any power-down call, whatever the call's outcome.
        model_.cpu_powered = false;
        break;
      }
      case 20: {
        const uint16_t duration = static_cast<uint16_t>(in_.byte() << 8 | in_.byte());
        expect(qo_beep(handle(), duration) == kOk, "qo_beep", "refused");
        break;
      }
      case 21:
      case 22:
      case 23: {
        const int32_t setting = in_.number();
        // Brightness ranges 0-15, control mode 0-1, and display mode 0-2.
        const int highest = opcode % 32 == 21 ? 15 : opcode % 32 == 22 ? 1 : 2;
        const int16_t status = opcode % 32 == 21   ? qo_setbright(handle(), setting)
                               : opcode % 32 == 22 ? qo_ctl_mode(handle(), setting)
                                                   : qo_disp_mode(handle(), setting);
        expect(status == (setting >= 0 && setting <= highest ? kOk : kBadArgument), "a display setting",
               "answered:", status);
        break;
      }
      case 24: {
        // The length is 0 to 39; strings over 32 characters must be refused. The buffer is zeroed
        // first, so the string ends at its length.
        const size_t length = in_.byte() % 40;
        std::memset(buffer.bytes, 0, sizeof buffer.bytes);
        for (size_t i = 0; i < length; ++i) buffer.bytes[i] = static_cast<uint8_t>('A' + i % 26);
        const int16_t status = qo_disp_str(handle(), buffer.bytes);
        expect(status == (length <= 32 ? kOk : kBadArgument), "qo_disp_str", "answered:", status);
        break;
      }
      case 25: {
        const int32_t offset = in_.number(), count = in_.number();
        // The range must lie within 32 display positions, checked without adding offset and count.
        const bool fits = offset >= 0 && count >= 0 && count <= 32 && offset <= 32 - count;
        expect(qo_high_disp(handle(), offset, count, buffer.bytes) == (fits ? kOk : kBadArgument), "qo_high_disp",
               "a range refused or a bad one taken");
        break;
      }
      case 26:
      case 27: {
        const bool bcd = opcode % 32 == 26;
        const int16_t status = bcd ? qo_gettime(handle(), buffer.bytes) : qo_gettimehex(handle(), buffer.bytes);
        check_clock(bcd ? "qo_gettime" : "qo_gettimehex", buffer, bcd, status);
        break;
      }
      case 28:
      case 29: {
        const bool bcd = opcode % 32 == 28;
        // Zeroed so the bytes after the seven read from the input are known.
        std::memset(buffer.bytes, 0, sizeof buffer.bytes);
        in_.bytes(buffer.bytes, 7);
        const int16_t status = bcd ? qo_settime(handle(), buffer.bytes) : qo_settimehex(handle(), buffer.bytes);
        set_clock(bcd ? "qo_settime" : "qo_settimehex", buffer, bcd, status);
        break;
      }
      case 30: {
        const bool writing = in_.byte() & 1;
        // Most addresses are multiples of 4 from 0 to 1020 and most counts are 0 to 63; the rest
        // come from any int32 so that range refusals are reached.
        const int32_t address = in_.byte() < 0xF0 ? in_.byte() << 2 : in_.int32();
        const int32_t count = in_.byte() < 0xF0 ? in_.byte() % 64 : in_.int32();
        const bool fits = eeprom_range(address, count);
        if (writing) {
          std::memset(buffer.bytes, 0, sizeof buffer.bytes);
          if (fits) in_.bytes(buffer.bytes, static_cast<size_t>(count));
          const int16_t status = qo_swr_eeprom(handle(), address, count, buffer.bytes);
          expect(status == (fits ? kOk : kOutOfRange), "qo_swr_eeprom", "answered:", status);
          // The mirror changes only on a write that fits, matching the requirement that a refused
          // write changes nothing.
          if (fits) std::memcpy(model_.eeprom.data() + address, buffer.bytes, static_cast<size_t>(count));
        } else {
          const int16_t status = qo_srd_eeprom(handle(), address, count, buffer.bytes);
          expect(status == (fits ? kOk : kOutOfRange), "qo_srd_eeprom", "answered:", status);
          const size_t written = fits ? static_cast<size_t>(count) : 0;
          expect(buffer.untouched_from(written), "qo_srd_eeprom", "wrote past the count");
          if (fits) {
            expect(std::memcmp(buffer.bytes, model_.eeprom.data() + address, written) == 0, "qo_srd_eeprom",
                   "not what was written");
          }
        }
        break;
      }
      case 31: {
        // 0 probes unopened handles, 1 probes refused opens, and 2 or 3 close and reopen the
        // reader.
        const uint8_t what = in_.byte() % 4;
        if (what == 0) {
          not_open();
        } else if (what == 1) {
          // qo_init reports failure as a negated status.
          expect(qo_init(kPort, 9600) == -kPortBusy, "qo_init", "an open port opened again");
          expect(qo_init(kPort + 1, 9601) == -kBadArgument, "qo_init", "a baud rate no reader has");
          expect(qo_init(0, 9600) == -kBadArgument && qo_init(17, 9600) == -kBadArgument, "qo_init", "a port no reader has");
        } else {
          // Closed and opened again: a fresh card and EEPROM, no keys; the clock runs on.
          expect(qo_exit(kPort) == kOk, "qo_exit", "the reader does not close");
          expect(qo_init(kPort, 115200) == kPort, "qo_init", "the reader does not open again");
          // A fresh model keeps the card type, the field and the clock; the card, keys and EEPROM
          // start over.
          Model fresh;
          fresh.four_k = model_.four_k;
          fresh.field_empty = model_.field_empty;
          fresh.clock_set_to = model_.clock_set_to;
          fresh.clock_set_at = model_.clock_set_at;
          model_ = fresh;
        }
        break;
      }
    }
  }

  // A bad type or sector must answer kBadArgument and changes no state. Otherwise the aimed sector
  // moves even if authentication fails, so block() keeps aiming at it.
  void authenticate(int32_t type, int32_t s) {
    const int16_t status = qo_authentication(handle(), type, s);
    if (refused_argument("qo_authentication", status, type < 0 || type > 1 || s < 0 || s >= model_.sector_count())) {
      return;
    }
    if (s >= 0 && s < model_.sector_count()) model_.aimed_sector = s;
    // A new authentication ends the one before, whatever its outcome.
    const bool allowed = model_.selected();
    // The previous session ends before the outcome is judged, so a failed re-authentication leaves
    // no sector authenticated.
    model_.end_session();
    card_outcome("qo_authentication", status, allowed);
    if (status == kOk) model_.authenticated_sector = s;
  }

  FuzzInput& in_;
  Model model_;
};

}  // namespace

// Each input gets a new Harness and Model. run() closes the reader at its end, so the next input
// opens the port afresh.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Harness(in).run();
  return 0;
}
