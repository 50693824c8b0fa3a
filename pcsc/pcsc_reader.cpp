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
// reader library (the reader's own peripherals, which PC/SC has no standard commands for, and
// storage-card commands a reader does not take), 16 a PC/SC failure of another kind, 17 a CPU-card
// reply longer than 255 bytes. The status words of PC/SC Part 3 become statuses by one table,
// kWordMeanings below.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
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
// What a PC/SC reader can answer: an extended-length reply (65536 bytes) and its status word.
// Replies are received whole and only then judged, so that one too long is 17, never a failed call.
constexpr size_t kLongestResponse = 65536 + 2;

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

// Whether the reader takes a form of the value commands: learned from its first answer on a
// connection, since readers differ (Amendment 1 of PC/SC Part 3 defines FF C2 00 03 for increment
// and decrement; many readers have FF B1 and FF D7 instead, or as well).
enum class Takes { Unknown, Yes, No };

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
  Takes amendment_values = Takes::Unknown;  // FF C2 00 03 increment and decrement
  Takes common_values = Takes::Unknown;     // FF B1 read value, FF D7 store, change and copy
  Bytes received;                           // the receive buffer, kLongestResponse bytes once used
  SCARDHANDLE in_transaction = 0;           // the card whose PC/SC transaction is held, 0 for none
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

enum class Card { Memory, Cpu };

// How long a failed command waits for PC/SC to say whether its card has left: readers whose
// driver polls for the card (every 400 ms in pcsc-lite) report its leaving only at the next poll.
constexpr DWORD kLeavingNoticedMilliseconds = 1000;

// Ends the PC/SC transaction held, if any (the Transaction below begins it).
void end_transaction(Session& s) {
  if (s.in_transaction != 0) SCardEndTransaction(s.in_transaction, SCARD_LEAVE_CARD);
  s.in_transaction = 0;
}

// Whether the card has left `reader` (within kLeavingNoticedMilliseconds), after a command to it
// failed. A transaction held ends first: the wait would hold other programs off the reader for as
// long, and the commands that belong together stop at this failure anyway.
bool card_left(Session& s, const std::string& reader) {
  end_transaction(s);
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeavingNoticedMilliseconds);
  DWORD wait = 0;  // the first call gives the state as it is
  for (;;) {
    const LONG result = SCardGetStatusChange(s.context, wait, &state, 1);
    if (result == static_cast<LONG>(SCARD_E_UNKNOWN_READER)) return true;
    if (result != SCARD_S_SUCCESS) return false;  // a timeout: the card stayed
    if ((state.dwEventState & (SCARD_STATE_EMPTY | SCARD_STATE_UNKNOWN)) != 0) return true;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return false;
    wait = static_cast<DWORD>(rest.count());
    state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
  }
}

// Whether a failed command may have failed because its card left: not for a mistake in the call
// itself, nor for another program's hold on the card or its reset, after which the card is there.
bool may_have_left(LONG result) {
  switch (result) {
    case static_cast<LONG>(SCARD_E_INVALID_PARAMETER):
    case static_cast<LONG>(SCARD_E_INVALID_VALUE):
    case static_cast<LONG>(SCARD_E_INSUFFICIENT_BUFFER):
    case static_cast<LONG>(SCARD_E_SHARING_VIOLATION):
    case static_cast<LONG>(SCARD_W_RESET_CARD):
      return false;
    default:
      return true;
  }
}

// One exchange; the response (data, then SW1 SW2: two bytes at least) or a status. A card
// found gone is 1, whatever PC/SC called the failure; an answer that is no response (fewer than
// two bytes, as from a card that died during the command) is never success: 1 when the card has
// gone, 16 when PC/SC still has it in the reader.
Status transmit(Session& s, Card which, const Bytes& command, Bytes* response) {
  const SCARDHANDLE card = which == Card::Memory ? s.memory : s.cpu;
  const DWORD protocol = which == Card::Memory ? s.memory_protocol : s.cpu_protocol;
  const std::string& reader = which == Card::Memory ? s.memory_reader : s.cpu_reader;
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  if (s.received.size() < kLongestResponse) s.received.resize(kLongestResponse);
  DWORD length = static_cast<DWORD>(s.received.size());
  const LONG result = SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                                    s.received.data(), &length);
  if (result != SCARD_S_SUCCESS) {
    const Status status = from_pcsc(result, "SCardTransmit");
    return status == kPcscError && may_have_left(result) && card_left(s, reader) ? kNoCard : status;
  }
  if (length < 2) {
    from_pcsc(static_cast<LONG>(SCARD_F_COMM_ERROR), "SCardTransmit (an answer of fewer than 2 bytes)");
    return card_left(s, reader) ? kNoCard : kPcscError;
  }
  response->assign(s.received.begin(), s.received.begin() + static_cast<std::ptrdiff_t>(length));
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

// The statuses with which the simulated card leaves its session (the others are the reader's
// refusals or failures, which leave the card as it was).
bool ends_session(Status status) {
  switch (status) {
    case kNoCard:
    case kNotSelected:
    case kAuthFailed:
    case kNotAuthenticated:
    case kAccessDenied:
    case kBadValueBlock:
    case kValueOverflow:
      return true;
    default:
      return false;
  }
}

// What a storage-card command is for: a status word means something else to each.
enum Command : uint8_t {
  kUid = 1 << 0,           // FF CA: get data
  kLoadKey = 1 << 1,       // FF 82: load keys
  kAuthenticate = 1 << 2,  // FF 86: general authenticate
  kBlocks = 1 << 3,        // FF B0, FF D6: read binary, update binary
  kReadValue = 1 << 4,     // FF B1
  kChangeValue = 1 << 5,   // FF D7, and FF C2 00 03 (increment, decrement)
};
constexpr uint8_t kAnyCommand = kUid | kLoadKey | kAuthenticate | kBlocks | kReadValue | kChangeValue;

struct WordMeaning {
  uint16_t word;
  uint16_t mask;     // the bits of the word that must match
  uint8_t commands;  // the commands the row is for
  Status status;
};

// The status words of PC/SC Part 3's storage-card commands (and of Amendment 1's error status)
// as the simulated reader's statuses for the same situation. The first row that fits counts; a
// word in no row is 16. The README carries the same table.
constexpr WordMeaning kWordMeanings[] = {
    {0x6300, 0xFFFF, kLoadKey | kAuthenticate, kAuthFailed},  // no information given: the key was refused
    {0x6300, 0xFFFF, kBlocks | kChangeValue, kAccessDenied},  // no information given: the access was refused
    {0x6300, 0xFFFF, kReadValue, kBadValueBlock},             // no information given: no value read
    {0x6300, 0xFFFF, kUid, kNoCard},                          // no information given: no card answered
    {0x6982, 0xFFFF, kAuthenticate, kAuthFailed},             // security status not satisfied
    {0x6982, 0xFFFF, kBlocks | kReadValue | kChangeValue, kNotAuthenticated},  // security status not satisfied
    {0x6983, 0xFFFF, kAuthenticate, kAuthFailed},             // authentication cannot be done
    {0x6984, 0xFFFF, kAuthenticate, kAuthFailed},             // reference key not usable
    {0x6986, 0xFFFF, kAuthenticate, kNotSupported},           // key type not known
    {0x6986, 0xFFFF, kAnyCommand, kNotSelected},              // command not allowed: no card selected
    {0x6988, 0xFFFF, kAuthenticate, kNotSupported},           // key number not valid
    {0x6981, 0xFFFF, kReadValue | kChangeValue, kBadValueBlock},  // command incompatible: not a value block
    {0x6382, 0xFFFF, kLoadKey, kNotSupported},                // card key not supported
    {0x6383, 0xFFFF, kLoadKey, kNotSupported},                // reader key not supported
    {0x6384, 0xFFFF, kLoadKey, kNotSupported},                // plain transmission not supported
    {0x6385, 0xFFFF, kLoadKey, kNotSupported},                // secured transmission not supported
    {0x6386, 0xFFFF, kLoadKey, kNotSupported},                // volatile memory not available
    {0x6387, 0xFFFF, kLoadKey, kNotSupported},                // non-volatile memory not available
    {0x6388, 0xFFFF, kLoadKey, kNotSupported},                // key number not valid
    {0x6389, 0xFFFF, kLoadKey, kNotSupported},                // key length not correct
    {0x6A81, 0xFFFF, kAnyCommand, kNotSupported},             // function not supported
    {0x6D00, 0xFFFF, kAnyCommand, kNotSupported},             // instruction not supported
    {0x6E00, 0xFFFF, kAnyCommand, kNotSupported},             // class not supported
    {0x6A82, 0xFFFF, kAnyCommand, kBadArgument},              // addressed block does not exist
    {0x6B00, 0xFFFF, kAnyCommand, kBadArgument},              // wrong parameter: an address outside the card
    {0x6A80, 0xFFFF, kAnyCommand, kBadArgument},              // incorrect data (an amount out of range)
    {0x6F00, 0xFFFF, kAnyCommand, kNoCard},                   // no precise diagnosis: the card left during it
    {0x6401, 0xFFFF, kAnyCommand, kNoCard},                   // execution error: no response from the card
    {0x6400, 0xFFFF, kAnyCommand, kPcscError},                // execution error: no response from the reader
    {0x6301, 0xFFFF, kAnyCommand, kPcscError},                // stopped by a failure in another data object
    {0x6281, 0xFFFF, kAnyCommand, kPcscError},                // part of the data may be corrupted
    {0x6282, 0xFFFF, kAnyCommand, kPcscError},                // end of data before Le bytes
    {0x6581, 0xFFFF, kAnyCommand, kPcscError},                // memory failure
    {0x6700, 0xFFFF, kAnyCommand, kPcscError},                // wrong length
    {0x6C00, 0xFF00, kAnyCommand, kPcscError},                // wrong Le (the library sends the right one)
};

Status meaning_of(uint16_t word, Command command) {
  for (const WordMeaning& row : kWordMeanings) {
    if ((word & row.mask) == row.word && (row.commands & command) != 0) return row.status;
  }
  return kPcscError;
}

// The status for a storage-card command's status word other than 9000; a card refusal ends the
// card's session, as it does on the simulated reader.
Status answer(Session& s, const Bytes& command, uint16_t word, Command kind) {
  const char* trace = std::getenv("QORV_PCSC_TRACE");
  if (trace != nullptr && std::strcmp(trace, "1") == 0) {
    std::fprintf(stderr, "qorv-pcsc: FF %02X answered %04X\n", command[1], word);
  }
  const Status status = meaning_of(word, kind);
  return ends_session(status) ? refuse(s, status) : status;
}

// A storage-card pseudo-APDU to the memory card: 9000 is success (with the data before it).
Status storage(Session& s, const Bytes& command, Command kind, Bytes* data = nullptr) {
  Bytes response;
  const Status status = transmit(s, Card::Memory, command, &response);
  if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
  const uint16_t word = sw(response);
  if (word != 0x9000) return answer(s, command, word, kind);
  if (data != nullptr) data->assign(response.begin(), response.end() - 2);
  return kOk;
}

// Words with which a reader says it does not take a command's form at all (it then did nothing).
bool form_not_taken(uint16_t word) {
  return word == 0x6A81 || word == 0x6D00 || word == 0x6E00 || word == 0x6B00 || word == 0x6A86 ||
         word == 0x6700;
}

// The card's status word in an error status data object (C0 03 XX SW1 SW2) of `data`, if any.
std::optional<uint16_t> error_status(const Bytes& data) {
  for (size_t i = 0; i + 2 <= data.size(); i += 2 + data[i + 1]) {
    if ((data[i] & 0x1F) == 0x1F || data[i + 1] > 0x7F) break;  // only one-byte tags and lengths here
    if (data[i] == 0xC0 && data[i + 1] == 3 && i + 5 <= data.size()) {
      return static_cast<uint16_t>(data[i + 3] << 8 | data[i + 4]);
    }
  }
  return std::nullopt;
}

Bytes block_command(uint8_t ins, int block, std::initializer_list<uint8_t> tail) {
  Bytes command = {0xFF, ins, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  for (uint8_t byte : tail) command.push_back(byte);
  return command;
}

void put_be32(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// Commands that belong together (a key loaded then used, a value change tried in two forms) run
// in one PC/SC transaction, so that no other program's command comes between them. It ends when
// the commands are done, or earlier, before a failed command waits to see whether the card left.
class Transaction {
 public:
  Transaction(Session& s, SCARDHANDLE card) : session_(s), result_(SCardBeginTransaction(card)) {
    if (result_ == SCARD_S_SUCCESS) s.in_transaction = card;
  }
  ~Transaction() { end_transaction(session_); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  LONG result() const { return result_; }

 private:
  Session& session_;
  LONG result_;
};

// The status when a transaction could not begin.
Status not_begun(Session& s, const Transaction& transaction) {
  const Status status = from_pcsc(transaction.result(), "SCardBeginTransaction");
  return status == kNoCard ? refuse(s, kNoCard) : status;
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
  s.amendment_values = s.common_values = Takes::Unknown;  // a new connection, perhaps another reader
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

// The UID as a reader with a 4-byte serial reports it, byte 0 in the low bits. A 7- or 10-byte
// UID gives what the card answers at ISO/IEC 14443-3 cascade level 1: the cascade tag 88 and the
// UID's first three bytes.
std::optional<uint32_t> serial_of(const Bytes& uid) {
  uint8_t serial[4];
  if (uid.size() == 4) {
    std::copy(uid.begin(), uid.end(), serial);
  } else if (uid.size() == 7 || uid.size() == 10) {
    serial[0] = 0x88;
    std::copy(uid.begin(), uid.begin() + 3, serial + 1);
  } else {
    return std::nullopt;  // no UID size of ISO/IEC 14443-3
  }
  return static_cast<uint32_t>(serial[0]) | static_cast<uint32_t>(serial[1]) << 8 |
         static_cast<uint32_t>(serial[2]) << 16 | static_cast<uint32_t>(serial[3]) << 24;
}

Status anticollision(Session& s, uint32_t* uid) {
  if (s.state != CardState::Ready) return refuse(s, kNoCard);
  Bytes data;
  const Status status = storage(s, {0xFF, 0xCA, 0x00, 0x00, 0x00}, kUid, &data);
  if (status != kOk) return status;
  const std::optional<uint32_t> serial = serial_of(data);
  if (!serial) return refuse(s, kPcscError);
  s.uid = *serial;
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

// A value block as the card keeps it: the value, its inverse and the value again (least
// significant byte first), then the address byte, its inverse, the address, its inverse.
std::optional<int32_t> value_in_block(const Bytes& block) {
  if (block.size() != kBlockSize) return std::nullopt;
  for (size_t i = 0; i < 4; ++i) {
    if (block[i] != block[i + 8] || block[i] != static_cast<uint8_t>(~block[i + 4])) return std::nullopt;
  }
  if (block[12] != block[14] || block[13] != block[15] || block[12] != static_cast<uint8_t>(~block[13])) {
    return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                              static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24);
}

Bytes value_block(int block, int32_t value) {
  Bytes bytes(kBlockSize);
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t byte = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    bytes[i] = bytes[i + 8] = byte;
    bytes[i + 4] = static_cast<uint8_t>(~byte);
  }
  bytes[12] = bytes[14] = static_cast<uint8_t>(block);
  bytes[13] = bytes[15] = static_cast<uint8_t>(~block);
  return bytes;
}

// A value block's value: FF B1 on a reader that takes it, otherwise the block read (FF B0) and
// its value taken from it.
Status read_value(Session& s, int block, int32_t* value) {
  Status status = check_block(s, block);
  if (status != kOk) return status;
  Bytes data;
  if (s.common_values != Takes::No) {
    const Bytes command = block_command(0xB1, block, {0x04});
    Bytes response;
    status = transmit(s, Card::Memory, command, &response);
    if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
    const uint16_t word = sw(response);
    if (s.common_values == Takes::Unknown) s.common_values = form_not_taken(word) ? Takes::No : Takes::Yes;
    if (s.common_values == Takes::Yes) {
      if (word != 0x9000) return answer(s, command, word, kReadValue);
      if (response.size() != 6) return refuse(s, kPcscError);
      *value = static_cast<int32_t>(static_cast<uint32_t>(response[0]) << 24 |
                                    static_cast<uint32_t>(response[1]) << 16 |
                                    static_cast<uint32_t>(response[2]) << 8 | response[3]);
      return kOk;
    }
  }
  status = storage(s, block_command(0xB0, block, {static_cast<uint8_t>(kBlockSize)}), kBlocks, &data);
  if (status != kOk) return status;
  const std::optional<int32_t> found = value_in_block(data);
  if (!found) return refuse(s, kBadValueBlock);
  *value = *found;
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

// A value block written: FF D7 ... 05 00 on a reader that takes it, otherwise the block in the
// value layout written with FF D6.
Status store_value(Session& s, int block, int32_t value) {
  if (s.common_values != Takes::No) {
    Bytes command = block_command(0xD7, block, {0x05, 0x00});
    put_be32(&command, static_cast<uint32_t>(value));
    Bytes response;
    const Status status = transmit(s, Card::Memory, command, &response);
    if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
    const uint16_t word = sw(response);
    if (s.common_values == Takes::Unknown) s.common_values = form_not_taken(word) ? Takes::No : Takes::Yes;
    if (s.common_values == Takes::Yes) return word == 0x9000 ? kOk : answer(s, command, word, kChangeValue);
  }
  Bytes command = block_command(0xD6, block, {static_cast<uint8_t>(kBlockSize)});
  const Bytes bytes = value_block(block, value);
  command.insert(command.end(), bytes.begin(), bytes.end());
  return storage(s, command, kBlocks);
}

// Amendment 1's increment (A0) or decrement (A1) of `block` by `amount`: FF C2 00 03 with the
// data object holding the block (80) and the amount (81, least significant byte first).
Bytes amendment_change(bool increment, int block, uint32_t amount) {
  return {0xFF, 0xC2, 0x00, 0x03, 0x0B, static_cast<uint8_t>(increment ? 0xA0 : 0xA1), 0x09, 0x80, 0x01,
          static_cast<uint8_t>(block), 0x81, 0x04, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
          static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24), 0x00};
}

// An increment or decrement carried out in its block: in Amendment 1's form on a reader that
// takes it, otherwise in the common FF D7 form. Both answer as the card did: Amendment 1 in its
// error status (C0 03 XX SW1 SW2), the common form in its status word.
Status change_value(Session& s, bool increment, int block, uint32_t amount) {
  if (s.amendment_values != Takes::No) {
    const Bytes command = amendment_change(increment, block, amount);
    Bytes response;
    const Status status = transmit(s, Card::Memory, command, &response);
    if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
    const uint16_t word = sw(response);
    const uint16_t card_word = error_status(Bytes(response.begin(), response.end() - 2)).value_or(word);
    if (s.amendment_values == Takes::Unknown) s.amendment_values = form_not_taken(card_word) ? Takes::No : Takes::Yes;
    if (s.amendment_values == Takes::Yes) {
      if (word == 0x9000 && card_word == 0x9000) return kOk;
      return answer(s, command, card_word != 0x9000 ? card_word : word, kChangeValue);
    }
  }
  if (s.common_values == Takes::No) return kNotSupported;
  Bytes command = block_command(0xD7, block, {0x05, static_cast<uint8_t>(increment ? 1 : 2)});
  put_be32(&command, amount);
  Bytes response;
  const Status status = transmit(s, Card::Memory, command, &response);
  if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
  const uint16_t word = sw(response);
  if (form_not_taken(word)) s.common_values = Takes::No;
  return word == 0x9000 ? kOk : answer(s, command, word, kChangeValue);
}

Status transfer(Session& s, int target) {
  Status status = check_block(s, target);
  if (status != kOk) return status;
  if (!s.pending) return refuse(s, kBadArgument);  // a transfer follows an increment, decrement or restore
  const PendingValue pending = *s.pending;
  s.pending.reset();
  if (pending.kind == PendingValue::Kind::Restore) {
    if (s.common_values == Takes::No) return kNotSupported;  // PC/SC Part 3 has no copy of a value block
    return storage(s, block_command(0xD7, pending.block, {0x02, 0x03, static_cast<uint8_t>(target)}), kChangeValue);
  }
  if (target != pending.block) return kNotSupported;  // readers change a value only in its own block
  const Transaction transaction(s, s.memory);
  if (transaction.result() != SCARD_S_SUCCESS) return not_begun(s, transaction);
  return change_value(s, pending.kind == PendingValue::Kind::Increment, pending.block,
                      static_cast<uint32_t>(pending.amount));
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
  const Status status = transmit(s, Card::Cpu, Bytes(command, command + count), &response);
  if (status != kOk) return status;
  if (response.size() > kLongestReply) return kReplyTooLong;
  *reply_length = static_cast<uint8_t>(response.size());
  std::copy(response.begin(), response.end(), reply);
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
    // Reader key slot 0 holds the key from its loading to its use, in one transaction.
    const Transaction transaction(s, s.memory);
    if (transaction.result() != SCARD_S_SUCCESS) return not_begun(s, transaction);
    Bytes load = {0xFF, 0x82, 0x00, 0x00, 0x06};
    load.insert(load.end(), key->begin(), key->end());
    Status status = storage(s, load, kLoadKey);
    if (status != kOk) return status;
    const int block = first_block(sector);
    status = storage(s, {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, static_cast<uint8_t>(block >> 8),
                         static_cast<uint8_t>(block), static_cast<uint8_t>(mode == 0 ? 0x60 : 0x61), 0x00},
                     kAuthenticate);
    if (status == kOk) s.authenticated_sector = sector;
    return status;
  });
}

int16_t QORV_CALL qo_read(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) {
    Status status = check_block(s, block);
    if (status != kOk) return status;
    Bytes read;
    status = storage(s, block_command(0xB0, block, {static_cast<uint8_t>(kBlockSize)}), kBlocks, &read);
    if (status == kOk && read.size() != kBlockSize) return refuse(s, kPcscError);
    if (status == kOk) std::copy(read.begin(), read.end(), data);
    return status;
  });
}

int16_t QORV_CALL qo_write(int32_t handle, int32_t block, uint8_t *data) {
  return on_session(handle, [&](Session& s) {
    const Status status = check_block(s, block);
    if (status != kOk) return status;
    Bytes command = block_command(0xD6, block, {static_cast<uint8_t>(kBlockSize)});
    command.insert(command.end(), data, data + kBlockSize);
    return storage(s, command, kBlocks);
  });
}

int16_t QORV_CALL qo_initval(int32_t handle, int32_t block, int32_t value) {
  return on_session(handle, [&](Session& s) {
    const Status status = check_block(s, block);
    return status != kOk ? status : store_value(s, block, value);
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
