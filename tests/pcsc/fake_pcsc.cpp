// The PC/SC stand-in: the functions of winscard.h over the bookkeeping a service keeps, asking its
// Answers for whatever the readers and cards would say.
#include "fake_pcsc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

extern "C" {
// The protocol headers a caller passes to SCardTransmit; SCardTransmit compares dwProtocol with
// the connection's protocol, and the second field is the header's own size.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace fake_pcsc {
namespace {

// One connected card handle: the listed reader name it was opened on, the protocol Answers chose
// at connect or reconnect, and whether a begun transaction has not yet ended.
struct Card {
  std::string reader;
  DWORD protocol;
  bool in_transaction;
};

// All of this state is process-wide, and answer_from clears every piece of it except next_id,
// last_command and last_reply, so one test's contexts, handles and problems carry into the next
// unless answer_from runs in between.
Answers* answers = nullptr;
std::vector<std::string> recorded;
std::set<SCARDCONTEXT> contexts;
std::map<SCARDHANDLE, Card> cards;
// Pointers allocated for SCARD_AUTOALLOCATE answers; SCardFreeMemory removes one when it is freed,
// answer_from frees whatever remains, and allocations() counts what is left.
std::set<const void*> allocated;
std::vector<std::string> listed;  // the readers the last SCardListReaders handed out
// A command and its reply, kept from call to call: the fuzzer transmits many a second, and memory
// allocated under the sanitizer costs more than the rest of a call.
Bytes last_command;
Bytes last_reply;
// Never reset, so that a context or handle of an earlier test or input is not open by chance.
LONG next_id = 1;

void problem(const std::string& what) { recorded.push_back(what); }

// The result `answers` gives `call`; without answers, no service at all.
LONG result_of(Call call, const std::string& reader) {
  return answers != nullptr ? answers->result(call, reader) : static_cast<LONG>(SCARD_E_NO_SERVICE);
}

// True for an open context; otherwise it records a problem naming `call`, and the caller returns
// SCARD_E_INVALID_HANDLE. SCardIsValidContext checks the set directly, so asking about a closed
// context records nothing.
bool context_open(SCARDCONTEXT context, const char* call) {
  if (contexts.count(context) != 0) return true;
  problem(std::string(call) + " with a context that is not open");
  return false;
}

// The open card of `handle`, or null (a problem).
Card* open_card(SCARDHANDLE handle, const char* call) {
  // The pointer goes into the map and stays valid until that handle is erased, so each caller uses
  // it only within its own call.
  const auto card = cards.find(handle);
  if (card != cards.end()) return &card->second;
  problem(std::string(call) + " with a card handle that is not open");
  return nullptr;
}

// The name as the last listing gave it, or null for a reader not listed.
const std::string* listed_name(const char* name) {
  if (name == nullptr) return nullptr;
  // Matches by content against the last listing and returns the stored string, not the caller's
  // pointer, so a Card keeps its own copy of the name. A reader dropped by a later
  // SCardListReaders becomes SCARD_E_UNKNOWN_READER.
  const auto found = std::find(listed.begin(), listed.end(), name);
  return found != listed.end() ? &*found : nullptr;
}

// Copies `size` bytes to `out`, whose room is *length (SCARD_AUTOALLOCATE: memory handed out
// through `out`, a char** in disguise); a null `out` only asks for the length.
LONG hand_over(const void* bytes, size_t size, void* out, DWORD* length) {
  // A null length is refused before anything else is looked at.
  if (length == nullptr) return SCARD_E_INVALID_PARAMETER;
  const DWORD needed = static_cast<DWORD>(size);
  if (out == nullptr) {
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  // With SCARD_AUTOALLOCATE in *length, size+1 bytes are allocated, so a zero-length answer never
  // calls malloc(0), and the pointer is recorded for SCardFreeMemory and answer_from.
  if (*length == SCARD_AUTOALLOCATE) {
    void* memory = std::malloc(size + 1);
    if (size > 0) std::memcpy(memory, bytes, size);
    allocated.insert(memory);
    *static_cast<void**>(out) = memory;
    *length = needed;
    return SCARD_S_SUCCESS;
  }
  // Example: a 20-byte ATR offered a 16-byte buffer returns SCARD_E_INSUFFICIENT_BUFFER with
  // *length set to 20, and `out` is left untouched.
  if (*length < needed) {
    *length = needed;
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  if (size > 0) std::memcpy(out, bytes, size);
  *length = needed;
  return SCARD_S_SUCCESS;
}

// Only the string's own bytes go out; a terminator is included only when the text holds one, as
// the listings do by appending '\0'.
LONG hand_over(const std::string& text, void* out, DWORD* length) {
  return hand_over(text.data(), text.size(), out, length);
}

// Reads every byte of a buffer the caller vouches for, so that the sanitizer sees any overrun.
void read_all(const void* bytes, DWORD length) {
  // The volatile sum keeps the loop from being dropped, so every byte is really read.
  volatile uint8_t sum = 0;
  for (DWORD i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t*>(bytes)[i]);
}

}  // namespace

// last_command and last_reply are left as they are; SCardTransmit overwrites them on each call.
void answer_from(Answers* source) {
  answers = source;
  recorded.clear();
  contexts.clear();
  cards.clear();
  for (const void* memory : allocated) std::free(const_cast<void*>(memory));
  allocated.clear();
  listed.clear();
}

const std::vector<std::string>& problems() { return recorded; }
int open_contexts() { return static_cast<int>(contexts.size()); }
int open_cards() { return static_cast<int>(cards.size()); }
// A disconnect erases its card, so a transaction still open at that moment stops counting here.
int open_transactions() {
  return static_cast<int>(
      std::count_if(cards.begin(), cards.end(), [](const auto& card) { return card.second.in_transaction; }));
}
int allocations() { return static_cast<int>(allocated.size()); }

}  // namespace fake_pcsc

using namespace fake_pcsc;

extern "C" {

// Any result other than success leaves *context unwritten. Contexts and card handles take ids from
// the same counter, so a context id never equals a card handle.
LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  const LONG result = result_of(Call::EstablishContext, "");
  if (result != SCARD_S_SUCCESS) return result;
  *context = next_id++;
  contexts.insert(*context);
  return SCARD_S_SUCCESS;
}

// Releasing a context leaves its card handles in `cards`, where they count in open_cards() until
// each is disconnected.
LONG SCardReleaseContext(SCARDCONTEXT context) {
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
  const LONG result = result_of(Call::ListReaderGroups, "");
  if (result != SCARD_S_SUCCESS) return result;
  // A fixed multi-string: one group name, its terminator and the list's closing terminator, 22
  // bytes in all.
  return hand_over(std::string("SCard$DefaultReaders\0", 22), groups, length);
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR, LPSTR names, LPDWORD length) {
  if (!context_open(context, "SCardListReaders")) return SCARD_E_INVALID_HANDLE;
  const LONG result = result_of(Call::ListReaders, "");
  if (result != SCARD_S_SUCCESS) return result;
  // Each listing replaces the remembered one, which SCardConnect and SCardGetStatusChange take
  // names from. Example: readers "A" and "B" go out as "A\0B\0\0", 5 bytes.
  listed = answers->readers();
  // An empty list leaves `listed` empty, so every later connect finds its reader unknown.
  if (listed.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  std::string list;
  for (const std::string& name : listed) list.append(name).push_back('\0');
  list.push_back('\0');
  return hand_over(list, names, length);
}

LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
  if (!context_open(context, "SCardFreeMemory")) return SCARD_E_INVALID_HANDLE;
  // Erasing before freeing means a second free of the same pointer is recorded as a problem and
  // frees nothing.
  if (allocated.erase(memory) == 0) {
    problem("SCardFreeMemory of memory not handed out");
    return SCARD_E_INVALID_PARAMETER;
  }
  std::free(const_cast<void*>(memory));
  return SCARD_S_SUCCESS;
}

// The share mode is ignored; the protocol is whatever Answers picks from `preferred`, and the card
// starts outside any transaction.
LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD preferred, LPSCARDHANDLE handle,
                  LPDWORD protocol) {
  if (!context_open(context, "SCardConnect")) return SCARD_E_INVALID_HANDLE;
  const std::string* name = listed_name(reader);
  if (name == nullptr) return SCARD_E_UNKNOWN_READER;
  const LONG result = result_of(Call::Connect, *name);
  if (result != SCARD_S_SUCCESS) return result;
  *handle = next_id++;
  *protocol = answers->protocol(*name, preferred);
  cards[*handle] = {*name, *protocol, false};
  return SCARD_S_SUCCESS;
}

// The transaction flag is kept as it was, and the stored protocol is replaced; later SCardTransmit
// headers must match the new one.
LONG SCardReconnect(SCARDHANDLE handle, DWORD, DWORD preferred, DWORD, LPDWORD protocol) {
  Card* card = open_card(handle, "SCardReconnect");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  const LONG result = result_of(Call::Reconnect, card->reader);
  if (result != SCARD_S_SUCCESS) return result;
  *protocol = card->protocol = answers->protocol(card->reader, preferred);
  return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE handle, DWORD) {
  Card* card = open_card(handle, "SCardDisconnect");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  const LONG result = result_of(Call::Disconnect, card->reader);
  // A failed disconnect still closes the handle, so a second disconnect of it is recorded as a
  // problem.
  cards.erase(handle);  // gone, with its transaction, whatever the service answers
  return result;
}

// A second begin on the same handle is refused before Answers is asked; a failed begin leaves the
// flag clear, so the caller may try again.
LONG SCardBeginTransaction(SCARDHANDLE handle) {
  Card* card = open_card(handle, "SCardBeginTransaction");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  if (card->in_transaction) {
    problem("SCardBeginTransaction inside a transaction of the same card handle");
    return SCARD_E_SHARING_VIOLATION;
  }
  const LONG result = result_of(Call::BeginTransaction, card->reader);
  if (result == SCARD_S_SUCCESS) card->in_transaction = true;
  return result;
}

LONG SCardEndTransaction(SCARDHANDLE handle, DWORD) {
  Card* card = open_card(handle, "SCardEndTransaction");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  // An end without a begin is refused without asking Answers.
  if (!card->in_transaction) {
    problem("SCardEndTransaction without a transaction");
    return SCARD_E_NOT_TRANSACTED;
  }
  card->in_transaction = false;  // over, whatever the service answers
  return result_of(Call::EndTransaction, card->reader);
}

// Only outputs whose pointers are given are filled. The name goes out with its terminator, and a
// name buffer too small returns before the ATR is written.
LONG SCardStatus(SCARDHANDLE handle, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol,
                 LPBYTE atr, LPDWORD atr_length) {
  Card* card = open_card(handle, "SCardStatus");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  const LONG result = result_of(Call::Status, card->reader);
  if (result != SCARD_S_SUCCESS) return result;
  // Held by reference only until hand_over copies it, since Answers promises it lasts no longer
  // than its next call.
  const Bytes& answer = answers->atr(card->reader);
  if (state != nullptr) *state = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
  if (protocol != nullptr) *protocol = card->protocol;
  if (name_length != nullptr) {
    const LONG named = hand_over(card->reader.c_str(), card->reader.size() + 1, name, name_length);
    if (named != SCARD_S_SUCCESS) return named;
  }
  if (atr_length != nullptr) return hand_over(answer.data(), answer.size(), atr, atr_length);
  return SCARD_S_SUCCESS;
}

// Each reader's state as the Answers has it; SCARD_E_TIMEOUT when no reader's presence differs
// from what the caller knew (and the caller knew something: SCARD_STATE_UNAWARE always learns).
LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
  // Example: dwCurrentState SCARD_STATE_EMPTY while Answers says present gives PRESENT|CHANGED and
  // success. When every known state matches, SCARD_E_TIMEOUT comes back at once, whatever the
  // timeout.
  if (!context_open(context, "SCardGetStatusChange")) return SCARD_E_INVALID_HANDLE;
  // Zero is a poll; any other timeout, INFINITE included, counts as a wait, both for the
  // transaction check and for card_present's `waiting`.
  const bool waiting = timeout > 0;
  if (waiting && open_transactions() != 0) {
    problem("SCardGetStatusChange waited for a change while a transaction held other programs off the reader");
  }
  const LONG result = result_of(Call::GetStatusChange, "");
  if (result != SCARD_S_SUCCESS) return result;
  bool changed = false;
  for (DWORD i = 0; i < count; ++i) {
    SCARD_READERSTATE& reader = states[i];
    if (reader.szReader == nullptr) {
      problem("SCardGetStatusChange with a reader state without a name");
      return SCARD_E_INVALID_VALUE;
    }
    const std::string* name = listed_name(reader.szReader);
    // A name missing from the last listing ends the call, and states before it have already had
    // their event state written.
    if (name == nullptr) return SCARD_E_UNKNOWN_READER;
    const bool present = answers->card_present(*name, waiting);
    reader.cbAtr = 0;
    if (present) {
      const Bytes& atr = answers->atr(*name);
      // Capped at MAX_ATR_SIZE, the size of rgbAtr, so a longer ATR from Answers is cut short.
      reader.cbAtr = static_cast<DWORD>(std::min<size_t>(atr.size(), MAX_ATR_SIZE));
      if (reader.cbAtr > 0) std::memcpy(reader.rgbAtr, atr.data(), reader.cbAtr);
    }
    DWORD now = present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    // Only the presence bits of the caller's state are compared; any other bits it sets are not
    // taken as knowledge of the card.
    const DWORD known = reader.dwCurrentState & (SCARD_STATE_PRESENT | SCARD_STATE_EMPTY);
    if (reader.dwCurrentState == SCARD_STATE_UNAWARE || known != now) {
      now |= SCARD_STATE_CHANGED;
      changed = true;
    }
    reader.dwEventState = now;
  }
  return changed ? SCARD_S_SUCCESS : SCARD_E_TIMEOUT;
}

LONG SCardControl(SCARDHANDLE handle, DWORD, LPCVOID send, DWORD send_length, LPVOID receive, DWORD receive_length,
                  LPDWORD returned) {
  const Card* card = open_card(handle, "SCardControl");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  // The command is read in full before Answers decides the result. A reply longer than
  // receive_length is refused whole and reports no length.
  read_all(send, send_length);
  const LONG result = result_of(Call::Control, card->reader);
  if (result != SCARD_S_SUCCESS) return result;
  const Bytes answer = answers->data(Call::Control);
  if (answer.size() > receive_length) return SCARD_E_INSUFFICIENT_BUFFER;
  if (!answer.empty()) std::memcpy(receive, answer.data(), answer.size());
  *returned = static_cast<DWORD>(answer.size());
  return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE handle, const SCARD_IO_REQUEST* send_pci, LPCBYTE send, DWORD send_length,
                   SCARD_IO_REQUEST* receive_pci, LPBYTE receive, LPDWORD receive_length) {
  Card* card = open_card(handle, "SCardTransmit");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  // A null header counts as a mismatch too. Example: a T=0 connection sent g_rgSCardT1Pci gets
  // SCARD_E_PROTO_MISMATCH, and no Answers call is made.
  if (send_pci == nullptr || send_pci->dwProtocol != card->protocol) {
    problem("SCardTransmit with another protocol's header than the connection's");
    return SCARD_E_PROTO_MISMATCH;
  }
  read_all(send, send_length);
  last_command.assign(send, send + send_length);
  last_reply.clear();
  // Answers learns whether this handle holds a transaction, so a script can answer commands inside
  // and outside one differently.
  const LONG result = answers != nullptr
                          ? answers->transmit(card->reader, last_command, card->in_transaction, &last_reply)
                          : static_cast<LONG>(SCARD_E_NO_SERVICE);
  if (result != SCARD_S_SUCCESS) return result;
  // The receive header echoes the send header.
  if (receive_pci != nullptr) *receive_pci = *send_pci;
  // As pcsc-lite does: a reply longer than the buffer is a failure, and nothing of it arrives.
  return hand_over(last_reply.data(), last_reply.size(), receive, receive_length);
}

// The attribute id is ignored: every attribute gets the same bytes from Answers.
LONG SCardGetAttrib(SCARDHANDLE handle, DWORD, LPBYTE attribute, LPDWORD length) {
  const Card* card = open_card(handle, "SCardGetAttrib");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  const LONG result = result_of(Call::GetAttrib, card->reader);
  if (result != SCARD_S_SUCCESS) return result;
  const Bytes answer = answers->data(Call::GetAttrib);
  return hand_over(answer.data(), answer.size(), attribute, length);
}

// The attribute id is ignored, and the bytes are only read.
LONG SCardSetAttrib(SCARDHANDLE handle, DWORD, LPCBYTE attribute, DWORD length) {
  const Card* card = open_card(handle, "SCardSetAttrib");
  if (card == nullptr) return SCARD_E_INVALID_HANDLE;
  read_all(attribute, length);
  return result_of(Call::SetAttrib, card->reader);
}

// Every code gives the same text.
const char* pcsc_stringify_error(const LONG) { return "a PC/SC failure"; }

}  // extern "C"
