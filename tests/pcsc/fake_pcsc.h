// A PC/SC service in the process's own memory, in place of pcsc-lite, for the reader library's
// tests and its fuzzer: every SCard* function of winscard.h and the SCARD_PCI_* headers. It keeps
// what a service keeps (contexts, card handles and their protocols, transactions, the readers last
// listed, memory handed out for SCARD_AUTOALLOCATE) and keeps the rules pcsc-lite documents: a
// buffer too small for an answer gets SCARD_E_INSUFFICIENT_BUFFER and the length it needs, nothing
// is written past a length given, a reader never listed is unknown, and a wait for a change that
// sees none ends in SCARD_E_TIMEOUT. Time does not pass: a wait returns at once.
//
// What a real service would find out from its readers (each call's result, the readers there,
// protocols, ATRs, whether a card is in, the cards' replies) it asks of an Answers: readers that a
// test scripts (scripted_readers.h), or the fuzz input.
//
// It records as a problem every use of PC/SC that a real service would refuse, that would leak,
// or that would hold other programs off a reader: a context or card handle that is not open, a
// transmission with another protocol's header than the connection's, a transaction begun twice or
// ended without one, a wait for a change while a transaction is held, memory freed that was never
// handed out.
#ifndef FAKE_PCSC_H
#define FAKE_PCSC_H

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fake_pcsc {

using Bytes = std::vector<uint8_t>;

// The calls whose result an Answers decides (a release, a cancel and a free are the caller's own
// business and always succeed when their context is open).
enum class Call {
  EstablishContext,
  ListReaderGroups,
  ListReaders,
  Connect,
  Reconnect,
  Disconnect,
  BeginTransaction,
  EndTransaction,
  Status,
  GetStatusChange,
  Control,
  GetAttrib,
  SetAttrib,
};

class Answers {
 public:
  virtual ~Answers() = default;
  // The result of `call`, made on the card in `reader` ("" for a call on no reader): anything but
  // SCARD_S_SUCCESS ends the call with it. Asked once the call's handles are found open.
  virtual LONG result(Call call, const std::string& reader) = 0;
  // The readers there, for SCardListReaders; none is SCARD_E_NO_READERS_AVAILABLE. What this
  // and atr() hand back need only last until the next call: the stand-in copies what it keeps.
  virtual const std::vector<std::string>& readers() = 0;
  // The protocol a connection to `reader` gets, one of `preferred`.
  virtual DWORD protocol(const std::string& reader, DWORD preferred) = 0;
  // The ATR of the card in `reader`, at most MAX_ATR_SIZE bytes.
  virtual const Bytes& atr(const std::string& reader) = 0;
  // Whether a card is in `reader` when SCardGetStatusChange asks, `waiting` for a change or not.
  virtual bool card_present(const std::string& reader, bool waiting) = 0;
  // The result of sending `command` to the card in `reader` and, on success, its reply in `reply`
  // (given empty).
  virtual LONG transmit(const std::string& reader, const Bytes& command, bool in_transaction, Bytes* reply) = 0;
  // What SCardControl (`call` Control) or SCardGetAttrib (GetAttrib) hands back.
  virtual Bytes data(Call call) = 0;
};

// Every following call is answered by `answers` (none: SCARD_E_NO_SERVICE); forgets every
// context, handle, transaction, problem and reader list, and frees the memory handed out.
void answer_from(Answers* answers);

// What a real service would have refused, in order.
const std::vector<std::string>& problems();
// Contexts not released, card handles not disconnected, transactions not ended, memory not freed.
int open_contexts();
int open_cards();
int open_transactions();
int allocations();

}  // namespace fake_pcsc

#endif
