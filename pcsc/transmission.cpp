// One exchange with a card, the transactions that keep commands together, and noticing a card
// that left during a failed command.
#include "session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qorvpcsc {

Status from_pcsc(LONG result, const char* call) {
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

// Ends the PC/SC transaction held, if any (a Transaction begins it).
void end_transaction(Session& s) {
  if (s.in_transaction != 0) SCardEndTransaction(s.in_transaction, SCARD_LEAVE_CARD);
  s.in_transaction = 0;
}

namespace {

// How long a failed command waits for PC/SC to say whether its card has left: readers whose
// driver polls for the card (every 400 ms in pcsc-lite) report its leaving only at the next poll.
constexpr DWORD kLeavingNoticedMilliseconds = 1000;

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

}  // namespace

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

// The status when a transaction could not begin.
Status not_begun(Session& s, const Transaction& transaction) {
  const Status status = from_pcsc(transaction.result(), "SCardBeginTransaction");
  return status == kNoCard ? refuse(s, kNoCard) : status;
}

}  // namespace qorvpcsc
