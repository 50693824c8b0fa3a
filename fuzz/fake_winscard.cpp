/*
 * Stands in for the PC/SC service. Every SCard* entry point takes its outcome, and any answer it
 * hands over, from the FuzzInput set by answer_from, one byte at a time through next(). Open
 * contexts, card handles with their protocols, autoallocated memory and the last reader list live
 * in file-scope state that every call shares. A run must therefore begin with answer_from, which
 * frees what the previous input left and clears the rest. Most uses a real service would refuse
 * are recorded through problem() and answered with an error code; the fuzzer reads them back
 * through problems() and the counters.
 */
#include "fake_winscard.h"

#include <PCSC/winscard.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

extern "C" {
// These are the protocol headers a caller passes to SCardTransmit, which accepts one only when its
// dwProtocol matches the protocol recorded for the card.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace fakewinscard {
namespace {

// While this is null, next() reads 0 for every byte, so every outcome is success and every choice
// takes its first branch.
FuzzInput* input = nullptr;
std::vector<std::string> recorded;
std::set<SCARDCONTEXT> contexts;
// Filled by SCardConnect and updated by SCardReconnect; SCardTransmit checks each header against
// the protocol kept here.
std::map<SCARDHANDLE, DWORD> cards;  // each open handle and its protocol
std::set<const void*> allocated;
std::string reader_list;  // the last list handed out, names each ending in a zero byte
// Contexts and card handles share this counter, and answer_from never resets it, so no id is
// handed out twice in a process.
LONG next_id = 1;

// Failures a PC/SC service gives, for any call.
const LONG kFailures[] = {
    static_cast<LONG>(SCARD_E_NO_SERVICE),     static_cast<LONG>(SCARD_E_NO_SMARTCARD),
    static_cast<LONG>(SCARD_W_REMOVED_CARD),   static_cast<LONG>(SCARD_W_RESET_CARD),
    static_cast<LONG>(SCARD_W_UNPOWERED_CARD), static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD),
    static_cast<LONG>(SCARD_E_NOT_READY),      static_cast<LONG>(SCARD_E_SHARING_VIOLATION),
    static_cast<LONG>(SCARD_E_READER_UNAVAILABLE), static_cast<LONG>(SCARD_E_PROTO_MISMATCH),
    static_cast<LONG>(SCARD_E_TIMEOUT),        static_cast<LONG>(SCARD_F_COMM_ERROR),
    static_cast<LONG>(SCARD_F_INTERNAL_ERROR), static_cast<LONG>(SCARD_E_INVALID_HANDLE),
    static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE), static_cast<LONG>(SCARD_E_NOT_TRANSACTED),
};

uint8_t next() { return input != nullptr ? input->byte() : 0; }

void problem(const std::string& what) { recorded.push_back(what); }

// Success, mostly; otherwise one of the failures.
LONG outcome() {
  // Byte values below 0xE0, which is 224 of the 256, succeed. Each of the other 32 picks a failure
  // by its value mod 16, so every failure has two bytes: 0xE3 and 0xF3 both give
  // SCARD_W_RESET_CARD.
  const uint8_t kind = next();
  if (kind < 0xE0) return SCARD_S_SUCCESS;
  return kFailures[kind % (sizeof kFailures / sizeof kFailures[0])];
}

// Records a problem naming the call when the context is not open; each caller then returns
// SCARD_E_INVALID_HANDLE.
bool context_open(SCARDCONTEXT context, const char* call) {
  if (contexts.count(context) != 0) return true;
  problem(std::string(call) + " with a context that is not open");
  return false;
}

bool card_open(SCARDHANDLE card, const char* call) {
  if (cards.count(card) != 0) return true;
  problem(std::string(call) + " with a card handle that is not open");
  return false;
}

// Copies `answer` to `out`, whose room is *length (SCARD_AUTOALLOCATE: memory handed out through
// `out`, a char** in disguise); a null `out` only asks for the length.
LONG hand_over(const std::string& answer, void* out, DWORD* length) {
  const DWORD needed = static_cast<DWORD>(answer.size());
  // A null out gets only the length, so a caller can ask for the size first and then pass a
  // buffer.
  if (out == nullptr) {
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  // Memory from SCARD_AUTOALLOCATE is recorded in allocated, so SCardFreeMemory can take it back
  // and allocations() counts what was never freed. *length gives the answer's size, not the one
  // extra byte allocated.
  if (*length == SCARD_AUTOALLOCATE) {
    char* memory = static_cast<char*>(std::malloc(answer.size() + 1));
    std::memcpy(memory, answer.data(), answer.size());
    allocated.insert(memory);
    *static_cast<char**>(out) = memory;
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  // A buffer that is too small gets nothing copied, only the length it needs: a 5-byte reader list
  // offered 4 bytes leaves the buffer as it was and sets *length to 5.
  if (*length < needed) {
    *length = needed;
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  std::memcpy(out, answer.data(), answer.size());
  *length = needed;
  return SCARD_S_SUCCESS;
}

// A reader name: one of a few kinds, or printable bytes from the input.
std::string reader_name() {
  static const char* const kNames[] = {"Contactless Reader PICC 00 00", "Contact Reader 00 00",
                                       "NFC Reader 01 00", "Dual Reader 00 01", "Smart Card Reader 02 00"};
  const uint8_t kind = next();
  // Bytes below 0xC0 pick one of the five fixed names. The rest draw a length of 1 to 40 and that
  // many characters, each from 0x20 to 0x7E.
  if (kind < 0xC0) return kNames[kind % 5];
  std::string name;
  const size_t length = 1 + next() % 40;
  for (size_t i = 0; i < length; ++i) name += static_cast<char>(0x20 + next() % 0x5F);
  return name;
}

std::string new_reader_list() {
  std::string list;
  // Zero to four names, each followed by a zero byte. Zero names leaves the list empty, which
  // SCardListReaders answers with SCARD_E_NO_READERS_AVAILABLE.
  const int count = next() % 5;
  for (int i = 0; i < count; ++i) list += reader_name() + '\0';
  return list;
}

bool listed(const char* name) {
  // Walks the names by their zero bytes. For "A\0B\0" it compares "A" at 0 and "B" at 2, then
  // stops at 4; because every name ends in a zero byte, find always lands on one.
  for (size_t at = 0; at < reader_list.size(); at = reader_list.find('\0', at) + 1) {
    if (reader_list.compare(at, reader_list.find('\0', at) - at, name) == 0) return true;
  }
  return false;
}

DWORD protocol_for(DWORD preferred) {
  const bool t1 = next() & 1;
  // Gives T1 when the caller allows it and either the drawn bit is set or T0 is not allowed, and
  // T0 otherwise, even when neither is preferred. Preferring both with an even byte gives T0.
  if ((preferred & SCARD_PROTOCOL_T1) != 0 && (t1 || (preferred & SCARD_PROTOCOL_T0) == 0)) return SCARD_PROTOCOL_T1;
  return SCARD_PROTOCOL_T0;
}

// An ATR: a storage card's of either size, a CPU card's, or bytes from the input; at most 33.
std::string atr() {
  const uint8_t kind = next();
  std::string bytes;
  if (kind < 0x80) {
    const char storage[] = "\x3B\x8F\x80\x01\x80\x4F\x0C\xA0\x00\x00\x03\x06\x03\x00\x01\x00\x00\x00\x00\x6A";
    bytes.assign(storage, sizeof storage - 1);
    // The low bit of kind changes two bytes, which gives the two storage variants.
    if (kind & 1) bytes[14] = 0x02, bytes[19] = 0x69;
  } else if (kind < 0xC0) {
    bytes = std::string("\x3B\x8A\x80\x01", 4) + "SIM-CPU-01" + '\x6C';
  } else {
    // Zero to MAX_ATR_SIZE bytes, so every answer fits a reader state's rgbAtr.
    const size_t length = next() % (MAX_ATR_SIZE + 1);
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(next());
  }
  return bytes;
}

// A card's reply to `command`: what a storage card or a CPU card would say, a status word, any
// bytes at all, nothing, or more than a short reply holds.
std::string reply_to(const uint8_t* command, DWORD length) {
  static const uint16_t kWords[] = {0x9000, 0x6300, 0x6F00, 0x6A81, 0x6D00, 0x6E00, 0x6282,
                                    0x6700, 0x6C04, 0x6A82, 0x6986, 0x6100, 0x6B00, 0x6985};
  const uint8_t kind = next();
  std::string reply;
  if (kind < 0xA0) {  // the data the command asks for, then a status word
    // For a 5-byte command, the fifth byte sets how much data comes back. Instruction bytes 0xCA
    // and 0xB1 override it with 7 or 4, and with 4.
    size_t expected = length == 5 ? command[4] : 0;
    if (length >= 2 && command[1] == 0xCA) expected = next() & 1 ? 7 : 4;
    if (length >= 2 && command[1] == 0xB1) expected = 4;
    for (size_t i = 0; i < expected; ++i) reply += static_cast<char>(next());
  } else if (kind < 0xC0) {
    // only a status word
  } else if (kind < 0xF0) {
    // Below 0xEC the reply is up to 255 bytes; from 0xEC to 0xEF it is 255 plus eight times a
    // byte, up to 2295. Neither kind gets a status word.
    const size_t count = kind < 0xEC ? next() : 255 + next() * 8;
    for (size_t i = 0; i < count; ++i) reply += static_cast<char>(next());
    return reply;
  } else {
    const size_t count = kind % 3;  // a card that died mid-command: nothing, or a byte
    for (size_t i = 0; i < count; ++i) reply += static_cast<char>(next());
    return reply;
  }
  const uint8_t word = next();
  // Bytes below 0x80 give 0x9000; the rest pick a word from the table by value mod 14, and the
  // word goes out high byte first.
  const uint16_t sw = word < 0x80 ? 0x9000 : kWords[word % (sizeof kWords / sizeof kWords[0])];
  reply += static_cast<char>(sw >> 8);
  reply += static_cast<char>(sw);
  return reply;
}

// Reads every byte of a buffer the caller vouches for, so that the sanitizer sees any overrun.
void read_all(const void* bytes, DWORD length) {
  // volatile keeps the loop from being optimized away, so every byte really is loaded and checked
  // by the sanitizer.
  volatile uint8_t sum = 0;
  for (DWORD i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(bytes)[i]);
}

}  // namespace

void answer_from(FuzzInput* source) {
  input = source;
  recorded.clear();
  contexts.clear();
  cards.clear();
  // Blocks the last input never freed are released here, so leaks do not pile up across the run;
  // allocations() counts them before this call.
  for (const void* memory : allocated) std::free(const_cast<void*>(memory));
  allocated.clear();
  reader_list.clear();
}

const std::vector<std::string>& problems() { return recorded; }
int open_contexts() { return static_cast<int>(contexts.size()); }
int open_cards() { return static_cast<int>(cards.size()); }
int allocations() { return static_cast<int>(allocated.size()); }

}  // namespace fakewinscard

using namespace fakewinscard;

extern "C" {

// The outcome byte comes first, so a failure leaves *context unwritten and no context open.
LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  *context = next_id++;
  contexts.insert(*context);
  return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
  // Draws no input, and card handles opened under this context stay open.
  if (!context_open(context, "SCardReleaseContext")) return SCARD_E_INVALID_HANDLE;
  contexts.erase(context);
  return SCARD_S_SUCCESS;
}

LONG SCardIsValidContext(SCARDCONTEXT context) {
  return contexts.count(context) != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardCancel(SCARDCONTEXT context) {
  return context_open(context, "SCardCancel") ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardListReaderGroups(SCARDCONTEXT context, LPSTR groups, LPDWORD length) {
  if (!context_open(context, "SCardListReaderGroups")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  // One group name, its zero byte and the closing zero of the list: 22 bytes in all.
  return hand_over(std::string("SCard$DefaultReaders\0", 22), groups, length);
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length) {
  if (!context_open(context, "SCardListReaders")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  // Readers come and go between two calls, as they do.
  if (reader_list.empty() || (next() & 0x0F) == 0) reader_list = new_reader_list();
  if (reader_list.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  // The extra zero byte closes the multi-string, so "A\0B\0" goes out as 5 bytes.
  return hand_over(reader_list + '\0', readers, length);
}

LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
  if (!context_open(context, "SCardFreeMemory")) return SCARD_E_INVALID_HANDLE;
  // Only memory handed out through SCARD_AUTOALLOCATE is accepted, and each block only once.
  if (allocated.erase(memory) == 0) {
    problem("SCardFreeMemory of memory not handed out");
    return SCARD_E_INVALID_PARAMETER;
  }
  std::free(const_cast<void*>(memory));
  return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD preferred, LPSCARDHANDLE card, LPDWORD protocol) {
  if (!context_open(context, "SCardConnect")) return SCARD_E_INVALID_HANDLE;
  // A name missing from the latest list is refused before any input is drawn.
  if (reader == nullptr || !listed(reader)) return SCARD_E_UNKNOWN_READER;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  *card = next_id++;
  *protocol = protocol_for(preferred);
  cards[*card] = *protocol;
  return SCARD_S_SUCCESS;
}

LONG SCardReconnect(SCARDHANDLE card, DWORD, DWORD preferred, DWORD, LPDWORD protocol) {
  if (!card_open(card, "SCardReconnect")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  *protocol = cards[card] = protocol_for(preferred);
  return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD) {
  if (!card_open(card, "SCardDisconnect")) return SCARD_E_INVALID_HANDLE;
  // The handle is erased before the outcome is drawn, so even a failing disconnect closes it.
  cards.erase(card);  // gone, whatever the service answers
  return outcome();
}

LONG SCardBeginTransaction(SCARDHANDLE card) {
  if (!card_open(card, "SCardBeginTransaction")) return SCARD_E_INVALID_HANDLE;
  return outcome();
}

LONG SCardEndTransaction(SCARDHANDLE card, DWORD) {
  if (!card_open(card, "SCardEndTransaction")) return SCARD_E_INVALID_HANDLE;
  return outcome();
}

LONG SCardStatus(SCARDHANDLE card, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol,
                 LPBYTE atr_bytes, LPDWORD atr_length) {
  if (!card_open(card, "SCardStatus")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  if (state != nullptr) *state = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
  if (protocol != nullptr) *protocol = cards[card];
  // The ATR is drawn before the name is handed over, so the input is read the same way whether or
  // not the name fits.
  const std::string answer = atr();
  if (name_length != nullptr) {
    // Uses the first listed name with its zero byte, or "Reader" and a zero byte (7 bytes) when
    // nothing has been listed yet.
    const std::string listed_name = reader_list.empty() ? std::string("Reader", 7) : reader_list.substr(0, reader_list.find('\0') + 1);
    const LONG named = hand_over(listed_name, name, name_length);
    // A name that does not fit ends the call before the ATR length is touched.
    if (named != SCARD_S_SUCCESS) return named;
  }
  if (atr_length != nullptr) return hand_over(answer, atr_bytes, atr_length);
  return SCARD_S_SUCCESS;
}

LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD, SCARD_READERSTATE* states, DWORD count) {
  if (!context_open(context, "SCardGetStatusChange")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  for (DWORD i = 0; i < count; ++i) {
    if (states[i].szReader == nullptr) problem("SCardGetStatusChange with a reader state without a name");
    const uint8_t kind = next();
    // Bit 0 of the drawn byte chooses present or empty, bit 1 adds CHANGED and bit 2 adds INUSE.
    // Only a present reader gets an ATR.
    const DWORD now = kind & 1 ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    states[i].dwEventState = now | (kind & 2 ? SCARD_STATE_CHANGED : 0) | (kind & 4 ? SCARD_STATE_INUSE : 0);
    const std::string answer = now == SCARD_STATE_PRESENT ? atr() : std::string();
    states[i].cbAtr = static_cast<DWORD>(answer.size());
    std::memcpy(states[i].rgbAtr, answer.data(), answer.size());
  }
  return SCARD_S_SUCCESS;
}

LONG SCardControl(SCARDHANDLE card, DWORD, LPCVOID send, DWORD send_length, LPVOID receive, DWORD receive_length,
                  LPDWORD returned) {
  if (!card_open(card, "SCardControl")) return SCARD_E_INVALID_HANDLE;
  // The whole send buffer is read before the outcome, so a short buffer shows up even on a failing
  // call.
  read_all(send, send_length);
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  std::string answer;
  // The reply is 0 to 255 bytes; one longer than receive_length is refused with
  // SCARD_E_INSUFFICIENT_BUFFER.
  const size_t length = next();
  for (size_t i = 0; i < length; ++i) answer += static_cast<char>(next());
  if (answer.size() > receive_length) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(receive, answer.data(), answer.size());
  *returned = static_cast<DWORD>(answer.size());
  return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* send_pci, LPCBYTE send, DWORD send_length,
                   SCARD_IO_REQUEST* receive_pci, LPBYTE receive, LPDWORD receive_length) {
  if (!card_open(card, "SCardTransmit")) return SCARD_E_INVALID_HANDLE;
  // A null header, or one for a protocol other than the connection's, is recorded and refused
  // before the send buffer is read.
  if (send_pci == nullptr || send_pci->dwProtocol != cards[card]) {
    problem("SCardTransmit with another protocol's header than the connection's");
    return SCARD_E_PROTO_MISMATCH;
  }
  read_all(send, send_length);
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  if (receive_pci != nullptr) *receive_pci = *send_pci;
  // The reply is built from the command, then handed over under hand_over's rules, including a
  // length-only query when receive is null.
  return hand_over(reply_to(send, send_length), receive, receive_length);
}

LONG SCardGetAttrib(SCARDHANDLE card, DWORD, LPBYTE attribute, LPDWORD length) {
  if (!card_open(card, "SCardGetAttrib")) return SCARD_E_INVALID_HANDLE;
  const LONG result = outcome();
  if (result != SCARD_S_SUCCESS) return result;
  std::string answer;
  // Zero to 63 bytes, handed over like any other answer.
  const size_t count = next() % 64;
  for (size_t i = 0; i < count; ++i) answer += static_cast<char>(next());
  return hand_over(answer, attribute, length);
}

LONG SCardSetAttrib(SCARDHANDLE card, DWORD, LPCBYTE attribute, DWORD length) {
  if (!card_open(card, "SCardSetAttrib")) return SCARD_E_INVALID_HANDLE;
  read_all(attribute, length);
  return outcome();
}

// Every code gets the same text.
const char* pcsc_stringify_error(const LONG) { return "a PC/SC failure"; }

}  // extern "C"
