// A reader library over PC/SC: the 33 reader functions carried out on PC/SC readers, so that
// programs written for this reader run on any contactless and contact reader that speaks PC/SC
// (pcsc-lite on Linux, WinSCard on Windows). The memory card is reached through the storage-card
// pseudo-APDUs of PC/SC readers, the CPU card with its APDUs as they are.
//
// Settings, read by qo_init:
//   QORV_PCSC_READER=text      the memory card's reader: the first whose name contains text
//                              (otherwise the port-th reader whose name marks it contactless)
//   QORV_PCSC_CPU_READER=text  the CPU card's reader (otherwise the port-th other reader)
//   QORV_PCSC_TRACE=1          print every PC/SC call that fails, and its code, to stderr
//
// Statuses are the simulated reader's where they mean the same; and 15 not supported by this
// reader library (the reader's own peripherals, which PC/SC has no standard commands for), 16 a
// PC/SC failure of another kind, 17 a CPU-card reply longer than 255 bytes.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>
#else
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#endif

#include "qorv32.h"

namespace {

enum Status : int16_t {
  kOk = 0,
  kNoCard = 1,
  kNotSelected = 2,
  kAuthFailed = 3,
  kNotAuthenticated = 4,
  kAccessDenied = 5,
  kBadValueBlock = 6,
  kBadArgument = 7,
  kCardNotPowered = 8,
  kValueOverflow = 11,
  kNotOpen = 12,
  kPortBusy = 13,
  kNotSupported = 15,
  kPcscError = 16,
  kReplyTooLong = 17,
};

constexpr int kPorts = 16;
constexpr int kMaxSectors = 40;
constexpr size_t kBlockSize = 16;
constexpr size_t kLongestReply = 255;  // the reply length travels in one byte

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 6>;

// What the library knows of the memory card, as a reader knows it: PC/SC readers keep the
// ISO/IEC 14443 states to themselves, so the library keeps them as the simulated reader does.
enum class CardState { Idle, Ready, Selected, Halted };

// An increment, decrement or restore waiting for its transfer: PC/SC readers carry these out
// together with the transfer, so the library holds them as the card holds its transfer register.
struct PendingValue {
  enum class Kind { Increment, Decrement, Restore } kind;
  int block;
  int32_t amount;
};

struct Session {
  std::mutex mutex;
  bool open = false;
  SCARDCONTEXT context = 0;
  std::string memory_reader, cpu_reader;
  SCARDHANDLE memory = 0, cpu = 0;
  DWORD memory_protocol = 0, cpu_protocol = 0;
  int blocks = 64;
  uint16_t atqa = 0;
  uint8_t sak = 0;
  uint32_t uid = 0;
  CardState state = CardState::Idle;
  bool woken_from_halt = false;
  int authenticated_sector = -1;
  std::optional<Key> keys[kMaxSectors][2];
  std::optional<PendingValue> pending;
};

Session sessions[kPorts];

int sector_of(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
int first_block(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
int sectors(const Session& s) { return s.blocks == 64 ? 16 : 40; }

// The status for a PC/SC result; a failure is traced with `call` when QORV_PCSC_TRACE=1.
Status from_pcsc(LONG result, const char* call = "PC/SC") {
  const char* trace = std::getenv("QORV_PCSC_TRACE");
  if (result != SCARD_S_SUCCESS && trace != nullptr && std::strcmp(trace, "1") == 0) {
    std::fprintf(stderr, "qorv-pcsc: %s failed: 0x%08lX\n", call, static_cast<unsigned long>(result));
  }
  switch (result) {
    case static_cast<LONG>(SCARD_S_SUCCESS):
      return kOk;
    case static_cast<LONG>(SCARD_E_NO_SMARTCARD):
    case static_cast<LONG>(SCARD_W_REMOVED_CARD):
    case static_cast<LONG>(SCARD_W_UNPOWERED_CARD):
    case static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD):
    case static_cast<LONG>(SCARD_E_NOT_READY):
      return kNoCard;
    default:
      return kPcscError;
  }
}

// The reader whose name contains `wanted`, or the `port`-th one that `fits`.
template <typename Fits>
std::string choose(const std::vector<std::string>& readers, const char* wanted, int port, Fits fits) {
  if (wanted != nullptr && *wanted != '\0') {
    for (const std::string& name : readers) {
      if (name.find(wanted) != std::string::npos) return name;
    }
    return "";
  }
  int seen = 0;
  for (const std::string& name : readers) {
    if (fits(name) && ++seen == port) return name;
  }
  return "";
}

bool contactless_name(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("contactless") != std::string::npos || lower.find("picc") != std::string::npos ||
         lower.find("nfc") != std::string::npos;
}

std::vector<std::string> list_readers(SCARDCONTEXT context) {
  DWORD length = 0;
  if (SCardListReaders(context, nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0) return {};
  std::vector<char> names(length);
  if (SCardListReaders(context, nullptr, names.data(), &length) != SCARD_S_SUCCESS) return {};
  std::vector<std::string> readers;
  for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) readers.emplace_back(name);
  return readers;
}

// One exchange; the response (data, then SW1 SW2) or a status.
Status transmit(SCARDHANDLE card, DWORD protocol, const Bytes& command, Bytes* response) {
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  std::array<uint8_t, 258 + 2> buffer{};
  DWORD length = static_cast<DWORD>(buffer.size());
  const LONG result = SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                    buffer.data(), &length);
  if (result != SCARD_S_SUCCESS) return from_pcsc(result, "SCardTransmit");
  response->assign(buffer.begin(), buffer.begin() + length);
  return kOk;
}

uint16_t sw(const Bytes& response) {
  const size_t n = response.size();
  return n < 2 ? 0 : static_cast<uint16_t>(response[n - 2] << 8 | response[n - 1]);
}

// The card's answer to a refusal: back to idle (or halt), as the simulated card does.
Status refuse(Session& s, Status status) {
  s.state = s.woken_from_halt ? CardState::Halted : CardState::Idle;
  s.authenticated_sector = -1;
  s.pending.reset();
  return status;
}

// A storage-card pseudo-APDU to the memory card: 9000 is success, 6300 the card's refusal
// (answered with `refused`), anything else a failure of the reader.
Status storage(Session& s, const Bytes& command, Status refused, Bytes* data = nullptr) {
  Bytes response;
  const Status status = transmit(s.memory, s.memory_protocol, command, &response);
  if (status == kNoCard) {
    refuse(s, kNoCard);
    return kNoCard;
  }
  if (status != kOk) return status;
  if (response.size() < 2) {  // the reader lost the card mid-command
    from_pcsc(static_cast<LONG>(SCARD_W_REMOVED_CARD), "a storage-card command (no response)");
    return refuse(s, kNoCard);
  }
  const uint16_t word = sw(response);
  if (word != 0x9000) {
    const char* trace = std::getenv("QORV_PCSC_TRACE");
    if (trace != nullptr && std::strcmp(trace, "1") == 0) {
      std::fprintf(stderr, "qorv-pcsc: FF %02X answered %04X\n", command[1], word);
    }
  }
  if (word == 0x9000) {
    if (data != nullptr) data->assign(response.begin(), response.end() - 2);
    return kOk;
  }
  if (word == 0x6300) return refuse(s, refused);
  if (word == 0x6F00) return refuse(s, kNoCard);  // the reader lost the card during the command
  return word == 0x6A81 || word == 0x6D00 || word == 0x6E00 ? kNotSupported : kPcscError;
}

Bytes block_command(uint8_t ins, int block, std::initializer_list<uint8_t> tail) {
  Bytes command = {0xFF, ins, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  for (uint8_t byte : tail) command.push_back(byte);
  return command;
}

void put_be32(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The memory card's reader connected, the card in it found again (its session ends).
Status connect_memory(Session& s) {
  LONG result;
  if (s.memory != 0) {
    result = SCardReconnect(s.memory, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                            &s.memory_protocol);
    if (result == SCARD_S_SUCCESS) return kOk;
    from_pcsc(result, "SCardReconnect");
    SCardDisconnect(s.memory, SCARD_LEAVE_CARD);
    s.memory = 0;
  }
  result = SCardConnect(s.context, s.memory_reader.c_str(), SCARD_SHARE_SHARED,
                        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &s.memory, &s.memory_protocol);
  if (result != SCARD_S_SUCCESS) {
    s.memory = 0;
    return from_pcsc(result, "SCardConnect");
  }
  return kOk;
}

// ATQA and SAK from the card name in the storage-card ATR (PC/SC part 3): 00 01 is a 1K card,
// 00 02 a 4K card; any other card is reported with ATQA 0 and SAK 0, and 64 blocks.
void learn_card(Session& s) {
  std::array<uint8_t, 36> atr{};
  DWORD atr_length = static_cast<DWORD>(atr.size());
  DWORD state = 0, protocol = 0, name_length = 0;
  s.blocks = 64, s.atqa = 0, s.sak = 0;
  if (SCardStatus(s.memory, nullptr, &name_length, &state, &protocol, atr.data(), &atr_length) != SCARD_S_SUCCESS) {
    return;
  }
  const uint8_t rid[] = {0xA0, 0x00, 0x00, 0x03, 0x06};
  for (DWORD i = 0; i + 8 <= atr_length; ++i) {
    if (std::memcmp(&atr[i], rid, sizeof rid) == 0) {
      const uint16_t name = static_cast<uint16_t>(atr[i + 6] << 8 | atr[i + 7]);
      if (name == 0x0001) s.atqa = 0x0004, s.sak = 0x08;
      if (name == 0x0002) s.atqa = 0x0002, s.sak = 0x18, s.blocks = 256;
      return;
    }
  }
}

Status request(Session& s, bool all_cards, uint16_t* atqa) {
  if (s.state == CardState::Halted && !all_cards) return kNoCard;
  if (s.state == CardState::Ready || s.state == CardState::Selected) return refuse(s, kNoCard);  // a card in session
  const bool was_halted = s.state == CardState::Halted;
  const Status status = connect_memory(s);
  if (status != kOk) return refuse(s, status);
  learn_card(s);
  s.state = CardState::Ready;
  s.woken_from_halt = was_halted;
  s.authenticated_sector = -1;
  s.pending.reset();
  *atqa = s.atqa;
  return kOk;
}

Status anticollision(Session& s, uint32_t* uid) {
  if (s.state != CardState::Ready) return refuse(s, kNoCard);
  Bytes data;
  const Status status = storage(s, {0xFF, 0xCA, 0x00, 0x00, 0x00}, kNoCard, &data);
  if (status != kOk) return status;
  if (data.size() < 4) return refuse(s, kPcscError);
  s.uid = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
          static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  *uid = s.uid;
  return kOk;
}

Status select(Session& s, uint32_t uid, uint8_t* sak) {
  if (s.state != CardState::Ready || uid != s.uid) return refuse(s, kNoCard);
  s.state = CardState::Selected;
  *sak = s.sak;
  return kOk;
}

// The checks the simulated reader makes before a block reaches the card.
Status check_block(Session& s, int block) {
  if (block < 0 || block >= s.blocks) return kBadArgument;
  if (s.state != CardState::Selected) return refuse(s, kNotSelected);
  if (s.authenticated_sector != sector_of(block)) return refuse(s, kNotAuthenticated);
  return kOk;
}

// A value block's value read for an increment, decrement or restore.
Status read_value(Session& s, int block, int32_t* value) {
  Status status = check_block(s, block);
  if (status != kOk) return status;
  Bytes data;
  status = storage(s, block_command(0xB1, block, {0x04}), kBadValueBlock, &data);
  if (status != kOk) return status;
  if (data.size() != 4) return refuse(s, kPcscError);
  *value = static_cast<int32_t>(static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                                static_cast<uint32_t>(data[2]) << 8 | data[3]);
  return kOk;
}

Status prepare_value(Session& s, int block, PendingValue::Kind kind, int32_t amount) {
  if (amount < 0) return kBadArgument;
  int32_t value = 0;
  const Status status = read_value(s, block, &value);
  if (status != kOk) return status;
  const int64_t result = kind == PendingValue::Kind::Increment   ? int64_t{value} + amount
                         : kind == PendingValue::Kind::Decrement ? int64_t{value} - amount
                                                                 : value;
  if (result > INT32_MAX || result < INT32_MIN) return refuse(s, kValueOverflow);
  s.pending = PendingValue{kind, block, amount};
  return kOk;
}

Status transfer(Session& s, int target) {
  Status status = check_block(s, target);
  if (status != kOk) return status;
  if (!s.pending) return refuse(s, kBadArgument);  // a transfer follows an increment, decrement or restore
  const PendingValue pending = *s.pending;
  s.pending.reset();
  if (pending.kind == PendingValue::Kind::Restore) {
    return storage(s, block_command(0xD7, pending.block, {0x02, 0x03, static_cast<uint8_t>(target)}), kAccessDenied);
  }
  if (target != pending.block) return kNotSupported;  // readers change a value only in its own block
  Bytes command = block_command(0xD7, pending.block,
                                {0x05, static_cast<uint8_t>(pending.kind == PendingValue::Kind::Increment ? 1 : 2)});
  put_be32(&command, static_cast<uint32_t>(pending.amount));
  return storage(s, command, kAccessDenied);
}

bool valid_baud(int32_t baud) {
  for (int32_t rate : {9600, 19200, 38400, 57600, 115200}) {
    if (baud == rate) return true;
  }
  return false;
}

// Runs `operation` on the open session named by `handle`, under its lock.
template <typename Operation>
int16_t on_session(int32_t handle, Operation operation) {
  if (handle < 1 || handle > kPorts) return kNotOpen;
  Session& s = sessions[handle - 1];
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open ? operation(s) : kNotOpen;
}

Status exchange(Session& s, int32_t count, const uint8_t* command, uint8_t* reply_length, uint8_t* reply) {
  if (count < 0 || count > 512) return kBadArgument;
  if (s.cpu == 0) return kCardNotPowered;
  Bytes response;
  const Status status = transmit(s.cpu, s.cpu_protocol, Bytes(command, command + count), &response);
  if (status != kOk) return status;
  if (response.size() > kLongestReply) return kReplyTooLong;
  *reply_length = static_cast<uint8_t>(response.size());
  // An empty reply (a card that died mid-command) has no bytes, and no address to copy from.
  if (!response.empty()) std::memcpy(reply, response.data(), response.size());
  return kOk;
}

void close_session(Session& s) {
  if (s.memory != 0) SCardDisconnect(s.memory, SCARD_LEAVE_CARD);
  if (s.cpu != 0) SCardDisconnect(s.cpu, SCARD_LEAVE_CARD);
  if (s.context != 0) SCardReleaseContext(s.context);
  s.memory = s.cpu = 0;
  s.context = 0;
  s.open = false;
}

}  // namespace

extern "C" {

int32_t QORV_CALL qo_init(int32_t port, int32_t baud) {
  if (port < 1 || port > kPorts || !valid_baud(baud)) return -kBadArgument;
  Session& s = sessions[port - 1];
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.open) return -kPortBusy;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return -kPcscError;
  const std::vector<std::string> readers = list_readers(context);
  const std::string memory = choose(readers, std::getenv("QORV_PCSC_READER"), port, contactless_name);
  const std::string cpu = choose(readers, std::getenv("QORV_PCSC_CPU_READER"), port,
                                 [](const std::string& name) { return !contactless_name(name); });
  if (memory.empty() && cpu.empty()) {
    SCardReleaseContext(context);
    return -kPcscError;  // no reader for either card
  }
  s.context = context;
  s.memory_reader = memory;
  s.cpu_reader = cpu;
  s.state = CardState::Idle;
  s.authenticated_sector = -1;
  s.pending.reset();
  for (auto& sector : s.keys) sector[0].reset(), sector[1].reset();
  s.open = true;
  return port;
}

int16_t QORV_CALL qo_exit(int32_t handle) {
  return on_session(handle, [](Session& s) {
    close_session(s);
    return kOk;
  });
}

int16_t QORV_CALL qo_request(int32_t handle, int32_t mode, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    const Status status = request(s, mode == 1, &atqa);
    if (status == kOk) *value = atqa;
    return status;
  });
}

int16_t QORV_CALL qo_anticoll(int32_t handle, int32_t, uint32_t *value) {
  return on_session(handle, [&](Session& s) { return anticollision(s, value); });
}

int16_t QORV_CALL qo_select(int32_t handle, int32_t uid, uint8_t *value) {
  return on_session(handle, [&](Session& s) { return select(s, static_cast<uint32_t>(uid), value); });
}

int16_t QORV_CALL qo_card(int32_t handle, int32_t mode, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    if (mode != 0 && mode != 1) return kBadArgument;
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    Status status = request(s, mode == 1, &atqa);
    if (status == kOk) status = anticollision(s, &uid);
    if (status == kOk) status = select(s, uid, &sak);
    if (status == kOk) *value = uid;
    return status;
  });
}

int16_t QORV_CALL qo_halt(int32_t handle) {
  return on_session(handle, [](Session& s) {
    if (s.state != CardState::Selected) return refuse(s, kNotSelected);
    s.state = CardState::Halted;
    s.woken_from_halt = false;
    s.authenticated_sector = -1;
    s.pending.reset();
    return kOk;
  });
}

int16_t QORV_CALL qo_load_key(int32_t handle, int32_t mode, int32_t sector, uint8_t *key) {
  return on_session(handle, [&](Session& s) {
    if ((mode != 0 && mode != 1) || sector < 0 || sector >= kMaxSectors) return kBadArgument;
    Key stored;
    std::memcpy(stored.data(), key, stored.size());
    s.keys[sector][mode] = stored;
    return kOk;
  });
}

int16_t QORV_CALL qo_authentication(int32_t handle, int32_t mode, int32_t sector) {
  return on_session(handle, [&](Session& s) {
    if ((mode != 0 && mode != 1) || sector < 0 || sector >= sectors(s)) return kBadArgument;
    if (s.state != CardState::Selected) return refuse(s, kNotSelected);
    s.authenticated_sector = -1;
    s.pending.reset();
    const auto& key = s.keys[sector][mode];
    if (!key) return refuse(s, kAuthFailed);
    Bytes load = {0xFF, 0x82, 0x00, 0x00, 0x06};
    load.insert(load.end(), key->begin(), key->end());
    Status status = storage(s, load, kAuthFailed);
    if (status != kOk) return status;
    const int block = first_block(sector);
    status = storage(s, {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, static_cast<uint8_t>(block >> 8),
                         static_cast<uint8_t>(block), static_cast<uint8_t>(mode == 0 ? 0x60 : 0x61), 0x00},
                     kAuthFailed);
    if (status == kOk) s.authenticated_sector = sector;
    return status;
  });
}

int16_t QORV_CALL qo_read(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) {
    Status status = check_block(s, block);
    if (status != kOk) return status;
    Bytes read;
    status = storage(s, block_command(0xB0, block, {static_cast<uint8_t>(kBlockSize)}), kAccessDenied, &read);
    if (status == kOk && read.size() != kBlockSize) return refuse(s, kPcscError);
    if (status == kOk) std::memcpy(data, read.data(), kBlockSize);
    return status;
  });
}

int16_t QORV_CALL qo_write(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) {
    const Status status = check_block(s, block);
    if (status != kOk) return status;
    Bytes command = block_command(0xD6, block, {static_cast<uint8_t>(kBlockSize)});
    command.insert(command.end(), data, data + kBlockSize);
    return storage(s, command, kAccessDenied);
  });
}

int16_t QORV_CALL qo_initval(int32_t handle, int32_t block, int32_t value) {
  return on_session(handle, [&](Session& s) {
    const Status status = check_block(s, block);
    if (status != kOk) return status;
    Bytes command = block_command(0xD7, block, {0x05, 0x00});
    put_be32(&command, static_cast<uint32_t>(value));
    return storage(s, command, kAccessDenied);
  });
}

int16_t QORV_CALL qo_readval(int32_t handle, int32_t block, uint32_t *value) {
  return on_session(handle, [&](Session& s) {
    int32_t read = 0;
    const Status status = read_value(s, block, &read);
    if (status == kOk) *value = static_cast<uint32_t>(read);
    return status;
  });
}

int16_t QORV_CALL qo_increment(int32_t handle, int32_t block, int32_t amount) {
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Increment, amount); });
}

int16_t QORV_CALL qo_decrement(int32_t handle, int32_t block, int32_t amount) {
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Decrement, amount); });
}

int16_t QORV_CALL qo_transfer(int32_t handle, int32_t block) {
  return on_session(handle, [&](Session& s) { return transfer(s, block); });
}

int16_t QORV_CALL qo_restore(int32_t handle, int32_t block) {
  return on_session(handle, [&](Session& s) { return prepare_value(s, block, PendingValue::Kind::Restore, 0); });
}

int16_t QORV_CALL qo_cpureset(int32_t handle, uint8_t *reply_length, uint8_t *reply) {
  return on_session(handle, [&](Session& s) {
    LONG result;
    if (s.cpu != 0) {
      result = SCardReconnect(s.cpu, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                              &s.cpu_protocol);
    } else {
      result = SCardConnect(s.context, s.cpu_reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                            &s.cpu, &s.cpu_protocol);
    }
    if (result != SCARD_S_SUCCESS) {
      if (s.cpu != 0) SCardDisconnect(s.cpu, SCARD_LEAVE_CARD);
      s.cpu = 0;
      return from_pcsc(result, "SCardConnect or SCardReconnect (CPU card)");
    }
    std::array<uint8_t, 36> atr{};
    DWORD atr_length = static_cast<DWORD>(atr.size());
    DWORD state = 0, protocol = 0, name_length = 0;
    result = SCardStatus(s.cpu, nullptr, &name_length, &state, &protocol, atr.data(), &atr_length);
    if (result != SCARD_S_SUCCESS) return from_pcsc(result);
    *reply_length = static_cast<uint8_t>(atr_length);
    std::memcpy(reply, atr.data(), atr_length);
    return kOk;
  });
}

int16_t QORV_CALL qo_cpuapdu(int32_t handle, int32_t count, uint8_t *command, uint8_t *reply_length,
                             uint8_t *reply) {
  return on_session(handle, [&](Session& s) { return exchange(s, count, command, reply_length, reply); });
}

int16_t QORV_CALL qo_cpuapdusource(int32_t handle, int32_t count, uint8_t *command, uint8_t *reply_length,
                                   uint8_t *reply) {
  return on_session(handle, [&](Session& s) { return exchange(s, count, command, reply_length, reply); });
}

int16_t QORV_CALL qo_cpudown(int32_t handle) {
  return on_session(handle, [](Session& s) {
    if (s.cpu == 0) return kOk;
    const LONG result = SCardDisconnect(s.cpu, SCARD_UNPOWER_CARD);
    s.cpu = 0;
    return from_pcsc(result);
  });
}

// The reader's own peripherals: PC/SC has no standard commands for them.
int16_t QORV_CALL qo_beep(int32_t handle, uint16_t) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_setbright(int32_t handle, int32_t) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_ctl_mode(int32_t handle, int32_t) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_disp_mode(int32_t handle, int32_t) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_disp_str(int32_t handle, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_high_disp(int32_t handle, int32_t, int32_t, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_gettime(int32_t handle, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_gettimehex(int32_t handle, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_settime(int32_t handle, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_settimehex(int32_t handle, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_swr_eeprom(int32_t handle, int32_t, int32_t, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}
int16_t QORV_CALL qo_srd_eeprom(int32_t handle, int32_t, int32_t, uint8_t *) {
  return on_session(handle, [](Session&) { return kNotSupported; });
}

}  // extern "C"
