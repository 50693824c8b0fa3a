// The reader library over PC/SC, one concern a file:
//   session.h            what the library keeps per port, and the functions the files share
//   readers.cpp          which PC/SC readers a port uses (its settings), opening and closing
//   transmission.cpp     one exchange with a card, transactions, noticing a card that left
//   status_words.cpp     the storage-card status words as statuses, the card's refusals
//   memory_card.cpp      finding the memory card, keys and authentication, blocks
//   value_commands.cpp   value blocks: read, increment, decrement, restore, transfer
//   cpu_card.cpp         the CPU card's reset, APDUs and power
//   reader_functions.cpp the 33 reader functions, each one call into the files above
//
// Statuses are the simulated reader's where they mean the same; and 15 not supported by this
// reader library (the reader's own peripherals, which PC/SC has no standard commands for, and
// storage-card commands a reader does not take), 16 a PC/SC failure of another kind, 17 a CPU-card
// reply longer than 255 bytes. The status words of PC/SC Part 3 become statuses by one table,
// kWordMeanings in status_words.cpp.
#ifndef QORV_PCSC_SESSION_H
#define QORV_PCSC_SESSION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

namespace qorvpcsc {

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

inline int sector_of(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
inline int first_block(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
inline int sectors(const Session& s) { return s.blocks == 64 ? 16 : 40; }

enum class Card { Memory, Cpu };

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

// readers.cpp
Status open_session(Session& s, int port);
void close_session(Session& s);

// transmission.cpp
// The status for a PC/SC result; a failure is traced with `call` when QORV_PCSC_TRACE=1.
Status from_pcsc(LONG result, const char* call = "PC/SC");
void end_transaction(Session& s);
Status transmit(Session& s, Card which, const Bytes& command, Bytes* response);
uint16_t sw(const Bytes& response);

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
Status not_begun(Session& s, const Transaction& transaction);

// status_words.cpp
Status refuse(Session& s, Status status);
Status answer(Session& s, const Bytes& command, uint16_t word, Command kind);
Status storage(Session& s, const Bytes& command, Command kind, Bytes* data = nullptr);
bool form_not_taken(uint16_t word);
std::optional<uint16_t> error_status(const Bytes& data);

// memory_card.cpp
Status request(Session& s, bool all_cards, uint16_t* atqa);
Status anticollision(Session& s, uint32_t* uid);
Status select(Session& s, uint32_t uid, uint8_t* sak);
Status halt(Session& s);
Status load_key(Session& s, int mode, int sector, const uint8_t* key);
Status authenticate(Session& s, int mode, int sector);
Status check_block(Session& s, int block);
Status read_block(Session& s, int block, uint8_t* data);
Status write_block(Session& s, int block, const uint8_t* data);
Bytes block_command(uint8_t ins, int block, std::initializer_list<uint8_t> tail);

// value_commands.cpp
Status read_value(Session& s, int block, int32_t* value);
Status store_value(Session& s, int block, int32_t value);
Status prepare_value(Session& s, int block, PendingValue::Kind kind, int32_t amount);
Status transfer(Session& s, int target);

// cpu_card.cpp
Status cpu_reset(Session& s, uint8_t* reply_length, uint8_t* reply);
Status exchange(Session& s, int32_t count, const uint8_t* command, uint8_t* reply_length, uint8_t* reply);
Status cpu_down(Session& s);

}  // namespace qorvpcsc

#endif  // QORV_PCSC_SESSION_H
