// The simulated reader library: the 33 reader functions over readers held per port (readers.h).
// Each reader has its own lock, its field (readers set up by the environment: a memory card and a
// CPU card), clock, EEPROM and display; a test's control surface (qorvsim.h) attaches readers of
// its own, whose field and clock it sets.
//
// Settings of ports 1-16 not attached, read when a reader is opened (its calls ask the
// environment nothing):
//   QORV_SIM_CARD=path   load the memory card from an image, raw or hex text (card_image.h)
//   QORV_SIM_CARD_TYPE=1k|4k  the kind of card put in the field when no image is given (1k)
//   QORV_SIM_SAVE=1      write the card back to that image on qo_exit
//   QORV_SIM_FIELD=empty no card in the field
//   QORV_SIM_FIELD_FILE=path  at every call, a file saying "empty" takes the cards out of the
//                        field, "contact" leaves the CPU card alone in it, "contactless" the
//                        memory card, and any other word puts both back (cards taken out lose
//                        their state); no word (an empty file, no file) leaves the field as it was
//   QORV_SIM_TRACE=1     print each call, its arguments and its status to stderr, and why an
//                        image was refused or could not be saved
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "card_image.h"
#include "clock.h"
#include "cpu_card.h"
#include "field.h"
#include "files.h"
#include "memory_card.h"
#include "qorv32.h"
#include "readers.h"
#include "status.h"

namespace qorvsim {

namespace {
struct Readers {
  Reader at[kReaders];
  Readers() {
    for (int i = 0; i < kReaders; ++i) at[i].port = i + 1;
  }
};
Readers readers;
}  // namespace

Reader* reader_on(int32_t port) {
  if (port < 1) return nullptr;
  if (port <= kEnvironmentPorts) return &readers.at[port - 1];
  return &readers.at[kEnvironmentPorts + (port - kEnvironmentPorts - 1) % kOwnReaders];
}

Reader& reader_at(int index) { return readers.at[index]; }

namespace {

constexpr size_t kLongestText = 32;  // two lines of sixteen
constexpr int kBufferSize = 512;
constexpr size_t kFieldFileBytes = 64;  // read of the field file: its word, and room around it
constexpr std::array<uint8_t, 4> kDefaultUid = {0xC2, 0x5A, 0x19, 0x7E};

bool setting(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set != nullptr && std::strcmp(set, value) == 0;
}

bool tracing() { return setting("QORV_SIM_TRACE", "1"); }

void trace_problem(const std::string& what) {
  if (tracing()) std::fputs(("qorv-sim: " + what + "\n").c_str(), stderr);
}

void trace(const char* call, std::initializer_list<long long> args, long long result) {
  std::string line = std::string("qorv-sim: ") + call + "(";
  const char* separator = "";
  for (long long arg : args) {
    line += separator + std::to_string(arg);
    separator = ", ";
  }
  line += ") -> " + std::to_string(result) + "\n";
  std::fputs(line.c_str(), stderr);
}

// A call naming a port that names no reader now: the handle of no open reader.
int16_t finish_unknown_port(const char* call, std::initializer_list<long long> args) {
  if (tracing()) trace(call, args, kNotOpen);
  return kNotOpen;
}

// Runs `operation` on the open reader named by `handle`, under its lock, with the events a test
// scheduled for the call (`writes`: what the call writes to a card). An open reader's settings
// were read when it was opened: a call asks the environment nothing.
template <typename Operation>
int16_t on_reader(int32_t handle, const char* call, std::initializer_list<long long> args,
                  Operation operation, CallWrites writes = {}) {
  Status status = kNotOpen;
  bool traced = false;
  bool open = false;
  Reader* found = reader_on(handle);
  if (found != nullptr) {
    Reader& reader = *found;
    std::lock_guard<std::mutex> lock(reader.mutex);
    if (reader.port != handle) return finish_unknown_port(call, args);
    open = reader.open;
    traced = open && reader.session.trace;
    status = reader.events.around(reader.field, call, writes,
                                  [&] { return reader.open ? operation(reader) : kNotOpen; });
  }
  if (open ? traced : tracing()) trace(call, args, status);
  return status;
}

// The first word of the field file; none when it holds none (a script rewriting it in place has
// just emptied it), or cannot be read. A few bytes are all it takes.
std::string field_word(const Session& session) {
  RegularFile file;
  std::string start;
  std::string error = file.open(session.field_file);
  if (error.empty()) error = file.read(kFieldFileBytes, &start);
  if (!error.empty()) {
    if (session.trace) trace_problem("field file '" + session.field_file + "' not read: " + error);
    return "";
  }
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const auto begin = std::find_if_not(start.begin(), start.end(), space);
  return std::string(begin, std::find_if(begin, start.end(), space));
}

// Follows QORV_SIM_FIELD_FILE: which cards are in the field now. A file without a word leaves the
// field as it was. Cards taken out lose their state.
void follow_field(Reader& reader) {
  const Session& session = reader.session;
  if (session.field_file.empty()) return;
  const std::string word = field_word(session);
  if (word.empty()) return;
  const bool memory = word != "empty" && word != "contact";
  const bool cpu = word != "empty" && word != "contactless";
  reader.field.take_out_all(!memory, !cpu);
  for (int id = 0; id < reader.field.size(); ++id) {
    const FieldCard& card = *reader.field.card(id);
    if ((card.memory && memory) || (card.cpu && cpu)) reader.field.put_in(id);
  }
}

Field& field_followed(Reader& reader) {
  follow_field(reader);
  return reader.field;
}

// A command to the field's memory cards: kNoCard when there is none.
template <typename Operation>
int16_t on_memory_cards(int32_t handle, const char* call, std::initializer_list<long long> args,
                        Operation operation, CallWrites writes = {}) {
  return on_reader(handle, call, args, [&](Reader& reader) {
    Field& field = field_followed(reader);
    return field.has_memory_card() ? operation(field, reader) : kNoCard;
  }, writes);
}

// A command to the selected memory card, which the other cards in the field hear too.
template <typename Operation>
int16_t on_selected_card(int32_t handle, const char* call, std::initializer_list<long long> args,
                         Operation operation, CallWrites writes = {}) {
  return on_memory_cards(handle, call, args, [&](Field& field, Reader& reader) {
    return field.to_selected_card([&](MemoryCard& card) { return operation(card, reader); });
  }, writes);
}

CpuCard* cpu_card_in_field(Reader& reader) { return field_followed(reader).cpu_card(); }

std::optional<KeyType> key_type(int32_t mode) {
  if (mode == 0) return KeyType::A;
  if (mode == 1) return KeyType::B;
  return std::nullopt;
}

Block block_from(const uint8_t* buffer) {
  Block block;
  std::memcpy(block.data(), buffer, kBlockSize);
  return block;
}

std::optional<CardType> fresh_card_type() {
  const char* type = std::getenv("QORV_SIM_CARD_TYPE");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "1k") == 0) return CardType::Classic1K;
  if (std::strcmp(type, "4k") == 0) return CardType::Classic4K;
  trace_problem(std::string("QORV_SIM_CARD_TYPE '") + type + "' is neither 1k nor 4k");
  return std::nullopt;
}

// A reader of ports 1-16, its cards as the environment's settings say: a memory card (from an
// image, or fresh) and the CPU card, both in the field; or none.
Status open_from_environment(Reader& reader) {
  Session session;
  session.trace = tracing();
  if (const char* field_file = std::getenv("QORV_SIM_FIELD_FILE")) session.field_file = field_file;
  Field field;
  if (!setting("QORV_SIM_FIELD", "empty")) {
    FieldCard memory;
    const char* path = std::getenv("QORV_SIM_CARD");
    if (path != nullptr && *path != '\0') {
      const std::string error = load_card_image(path, &memory.image_file);
      if (!error.empty()) {
        trace_problem(std::string("card image '") + path + "' refused: " + error);
        return kBadArgument;
      }
      memory.memory.emplace(memory.image_file.bytes);
      session.image_path = path;
      session.save_on_exit = setting("QORV_SIM_SAVE", "1");
    } else {
      const auto type = fresh_card_type();
      if (!type) return kBadArgument;
      memory.memory.emplace(*type, kDefaultUid);
    }
    field.put_in(field.add(std::move(memory)));
    FieldCard cpu;
    cpu.cpu.emplace();
    field.put_in(field.add(std::move(cpu)));
  }
  reader.session = std::move(session);
  reader.field = std::move(field);
  reader.open = true;
  return kOk;
}

// A test's reader: its field as the test left it, the field's cards powered up afresh.
Status open_attached(Reader& reader) {
  Session session;
  session.trace = tracing();
  reader.session = std::move(session);
  reader.field.power_cycle();
  reader.open = true;
  return kOk;
}

bool valid_baud(int32_t baud) {
  for (int32_t rate : {9600, 19200, 38400, 57600, 115200}) {
    if (baud == rate) return true;
  }
  return false;
}

Status exchange(Reader& reader, int32_t count, const uint8_t* command, uint8_t* reply_length,
                uint8_t* reply) {
  CpuCard* cpu = cpu_card_in_field(reader);
  if (cpu == nullptr) return kNoCard;
  if (count < 0 || count > kBufferSize) return kBadArgument;
  Bytes response;
  const Status status = cpu->exchange(Bytes(command, command + count), &response);
  if (status != kOk) return status;
  *reply_length = static_cast<uint8_t>(response.size());
  std::memcpy(reply, response.data(), response.size());
  return kOk;
}

Status clock_read(Reader& reader, bool bcd, uint8_t* data) {
  encode_clock(reader.clock.now(), bcd, data);
  return kOk;
}

Status clock_write(Reader& reader, bool bcd, const uint8_t* data) {
  DateTime t;
  const Status status = decode_clock(data, bcd, &t);
  return status == kOk ? reader.clock.set(t) : status;
}

// The reader's settings: each a number from 0 to `highest`.
int16_t set_setting(int32_t handle, const char* call, int32_t value, int32_t highest,
                    int Session::*setting) {
  return on_reader(handle, call, {handle, value}, [&](Reader& reader) {
    if (value < 0 || value > highest) return kBadArgument;
    reader.session.*setting = value;
    return kOk;
  });
}

bool eeprom_range(int32_t address, int32_t count) {
  return address >= 0 && count >= 0 && count <= kBufferSize && address <= kEepromSize - count;
}

CallWrites to_block(int32_t block) { return {CallWrites::MemoryBlock, block}; }
const CallWrites kToCpuCard = {CallWrites::CpuCommand, 0};

}  // namespace
}  // namespace qorvsim

using namespace qorvsim;

extern "C" {

int32_t QORV_CALL qo_init(int32_t port, int32_t baud) {
  int32_t result = -kBadArgument;
  Reader* found = reader_on(port);
  if (found != nullptr) {
    Reader& reader = *found;
    std::lock_guard<std::mutex> lock(reader.mutex);
    if (reader.port == port) {
      reader.events.around(reader.field, "qo_init", {}, [&] {
        if (!valid_baud(baud) || (port > kEnvironmentPorts && !reader.attached)) return kBadArgument;
        if (reader.open) {
          result = -kPortBusy;
        } else {
          const Status opened = reader.attached ? open_attached(reader) : open_from_environment(reader);
          result = opened == kOk ? port : -kBadArgument;
        }
        return kOk;
      });
    }
  }
  if (tracing()) trace("qo_init", {port, baud}, result);
  return result;
}

int16_t QORV_CALL qo_exit(int32_t handle) {
  return on_reader(handle, "qo_exit", {handle}, [](Reader& reader) {
    const Session& session = reader.session;
    const FieldCard* card = reader.field.card(0);
    if (session.save_on_exit && card != nullptr && card->memory) {
      const std::string error = save_card_image(session.image_path, card->image_file, card->memory->image());
      if (!error.empty()) {
        // The reader stays open with its card, so that the caller can try again.
        trace_problem("card image '" + session.image_path + "' not saved: " + error);
        return kSaveFailed;
      }
    }
    reader.open = false;
    return kOk;
  });
}

int16_t QORV_CALL qo_request(int32_t handle, int32_t mode, uint32_t *value) {
  return on_memory_cards(handle, "qo_request", {handle, mode}, [&](Field& field, Reader&) {
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    const Status status = field.request(mode == 1, &atqa);
    if (status == kOk) *value = atqa;
    return status;
  });
}

int16_t QORV_CALL qo_anticoll(int32_t handle, int32_t a, uint32_t *value) {
  return on_memory_cards(handle, "qo_anticoll", {handle, a},
                         [&](Field& field, Reader&) { return field.anticollision(value); });
}

int16_t QORV_CALL qo_select(int32_t handle, int32_t uid, uint8_t *value) {
  return on_memory_cards(handle, "qo_select", {handle, uid}, [&](Field& field, Reader&) {
    return field.select(static_cast<uint32_t>(uid), value);
  });
}

int16_t QORV_CALL qo_card(int32_t handle, int32_t mode, uint32_t *value) {
  return on_memory_cards(handle, "qo_card", {handle, mode}, [&](Field& field, Reader&) {
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    Status status = field.request(mode == 1, &atqa);
    if (status == kOk) status = field.anticollision(&uid);
    if (status == kOk) status = field.select(uid, &sak);
    if (status == kOk) *value = uid;
    return status;
  });
}

int16_t QORV_CALL qo_halt(int32_t handle) {
  return on_selected_card(handle, "qo_halt", {handle}, [](MemoryCard& card, Reader&) { return card.halt(); });
}

int16_t QORV_CALL qo_load_key(int32_t handle, int32_t mode, int32_t sector, uint8_t *key) {
  return on_reader(handle, "qo_load_key", {handle, mode, sector}, [&](Reader& reader) {
    const auto type = key_type(mode);
    if (!type || sector < 0 || sector >= kMaxSectors) return kBadArgument;
    Key stored;
    std::memcpy(stored.data(), key, kKeySize);
    reader.session.keys[sector][*type == KeyType::A ? 0 : 1] = stored;
    return kOk;
  });
}

int16_t QORV_CALL qo_authentication(int32_t handle, int32_t mode, int32_t sector) {
  return on_selected_card(handle, "qo_authentication", {handle, mode, sector},
                 [&](MemoryCard& card, Reader& reader) {
                   const auto type = key_type(mode);
                   if (!type || sector < 0 || sector >= kMaxSectors) return kBadArgument;
                   const auto& key = reader.session.keys[sector][*type == KeyType::A ? 0 : 1];
                   return card.authenticate(sector, *type, key ? &*key : nullptr);
                 });
}

int16_t QORV_CALL qo_read(int32_t handle, int32_t block, uint8_t *data) {
  return on_selected_card(handle, "qo_read", {handle, block}, [&](MemoryCard& card, Reader&) {
    Block out;
    const Status status = card.read(block, &out);
    if (status == kOk) std::memcpy(data, out.data(), kBlockSize);
    return status;
  });
}

int16_t QORV_CALL qo_write(int32_t handle, int32_t block, uint8_t *data) {
  return on_selected_card(
      handle, "qo_write", {handle, block},
      [&](MemoryCard& card, Reader&) { return card.write(block, block_from(data)); }, to_block(block));
}

int16_t QORV_CALL qo_initval(int32_t handle, int32_t block, int32_t value) {
  return on_selected_card(
      handle, "qo_initval", {handle, block, value},
      [&](MemoryCard& card, Reader&) { return card.init_value(block, value); }, to_block(block));
}

int16_t QORV_CALL qo_readval(int32_t handle, int32_t block, uint32_t *value) {
  return on_selected_card(handle, "qo_readval", {handle, block}, [&](MemoryCard& card, Reader&) {
    int32_t read = 0;
    const Status status = card.read_value(block, &read);
    if (status == kOk) *value = static_cast<uint32_t>(read);
    return status;
  });
}

int16_t QORV_CALL qo_increment(int32_t handle, int32_t block, int32_t amount) {
  return on_selected_card(handle, "qo_increment", {handle, block, amount},
                          [&](MemoryCard& card, Reader&) { return card.increment(block, amount); });
}

int16_t QORV_CALL qo_decrement(int32_t handle, int32_t block, int32_t amount) {
  return on_selected_card(handle, "qo_decrement", {handle, block, amount},
                          [&](MemoryCard& card, Reader&) { return card.decrement(block, amount); });
}

int16_t QORV_CALL qo_transfer(int32_t handle, int32_t block) {
  return on_selected_card(
      handle, "qo_transfer", {handle, block},
      [&](MemoryCard& card, Reader&) { return card.transfer(block); }, to_block(block));
}

int16_t QORV_CALL qo_restore(int32_t handle, int32_t block) {
  return on_selected_card(handle, "qo_restore", {handle, block},
                          [&](MemoryCard& card, Reader&) { return card.restore(block); });
}

int16_t QORV_CALL qo_cpureset(int32_t handle, uint8_t *reply_length, uint8_t *reply) {
  return on_reader(handle, "qo_cpureset", {handle}, [&](Reader& reader) {
    CpuCard* cpu = cpu_card_in_field(reader);
    if (cpu == nullptr) return kNoCard;
    const Bytes atr = cpu->reset();
    *reply_length = static_cast<uint8_t>(atr.size());
    std::memcpy(reply, atr.data(), atr.size());
    return kOk;
  });
}

int16_t QORV_CALL qo_cpuapdu(int32_t handle, int32_t count, uint8_t *command,
                             uint8_t *reply_length, uint8_t *reply) {
  return on_reader(handle, "qo_cpuapdu", {handle, count}, [&](Reader& reader) {
    return exchange(reader, count, command, reply_length, reply);
  }, kToCpuCard);
}

int16_t QORV_CALL qo_cpuapdusource(int32_t handle, int32_t count, uint8_t *command,
                                   uint8_t *reply_length, uint8_t *reply) {
  return on_reader(handle, "qo_cpuapdusource", {handle, count}, [&](Reader& reader) {
    return exchange(reader, count, command, reply_length, reply);
  }, kToCpuCard);
}

int16_t QORV_CALL qo_cpudown(int32_t handle) {
  return on_reader(handle, "qo_cpudown", {handle}, [](Reader& reader) {
    CpuCard* cpu = cpu_card_in_field(reader);
    if (cpu == nullptr) return kNoCard;
    cpu->power_down();
    return kOk;
  });
}

int16_t QORV_CALL qo_beep(int32_t handle, uint16_t tens_of_ms) {
  return on_reader(handle, "qo_beep", {handle, tens_of_ms}, [&](Reader& reader) {
    reader.session.last_beep = tens_of_ms;
    return kOk;
  });
}

int16_t QORV_CALL qo_setbright(int32_t handle, int32_t level) {
  return set_setting(handle, "qo_setbright", level, 15, &Session::brightness);
}

int16_t QORV_CALL qo_ctl_mode(int32_t handle, int32_t mode) {
  return set_setting(handle, "qo_ctl_mode", mode, 1, &Session::control_mode);
}

int16_t QORV_CALL qo_disp_mode(int32_t handle, int32_t mode) {
  return set_setting(handle, "qo_disp_mode", mode, 2, &Session::display_mode);
}

int16_t QORV_CALL qo_disp_str(int32_t handle, uint8_t *text) {
  return on_reader(handle, "qo_disp_str", {handle}, [&](Reader& reader) {
    const size_t length = strnlen(reinterpret_cast<const char*>(text), kBufferSize);
    if (length > kLongestText) return kBadArgument;
    reader.session.text.assign(reinterpret_cast<const char*>(text), length);
    return kOk;
  });
}

int16_t QORV_CALL qo_high_disp(int32_t handle, int32_t offset, int32_t count, uint8_t *data) {
  return on_reader(handle, "qo_high_disp", {handle, offset, count}, [&](Reader& reader) {
    if (offset < 0 || count < 0 || count > kRawDisplaySize || offset > kRawDisplaySize - count) {
      return kBadArgument;
    }
    std::memcpy(reader.session.raw_display.data() + offset, data, static_cast<size_t>(count));
    return kOk;
  });
}

int16_t QORV_CALL qo_gettime(int32_t handle, uint8_t *data) {
  return on_reader(handle, "qo_gettime", {handle},
                   [&](Reader& reader) { return clock_read(reader, true, data); });
}

int16_t QORV_CALL qo_gettimehex(int32_t handle, uint8_t *data) {
  return on_reader(handle, "qo_gettimehex", {handle},
                   [&](Reader& reader) { return clock_read(reader, false, data); });
}

int16_t QORV_CALL qo_settime(int32_t handle, uint8_t *data) {
  return on_reader(handle, "qo_settime", {handle},
                   [&](Reader& reader) { return clock_write(reader, true, data); });
}

int16_t QORV_CALL qo_settimehex(int32_t handle, uint8_t *data) {
  return on_reader(handle, "qo_settimehex", {handle},
                   [&](Reader& reader) { return clock_write(reader, false, data); });
}

int16_t QORV_CALL qo_swr_eeprom(int32_t handle, int32_t address, int32_t count, uint8_t *data) {
  return on_reader(handle, "qo_swr_eeprom", {handle, address, count}, [&](Reader& reader) {
    if (!eeprom_range(address, count)) return kOutOfRange;
    std::memcpy(reader.session.eeprom.data() + address, data, static_cast<size_t>(count));
    return kOk;
  });
}

int16_t QORV_CALL qo_srd_eeprom(int32_t handle, int32_t address, int32_t count, uint8_t *data) {
  return on_reader(handle, "qo_srd_eeprom", {handle, address, count}, [&](Reader& reader) {
    if (!eeprom_range(address, count)) return kOutOfRange;
    std::memcpy(data, reader.session.eeprom.data() + address, static_cast<size_t>(count));
    return kOk;
  });
}

}  // extern "C"
