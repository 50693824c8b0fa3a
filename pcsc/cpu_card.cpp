// The CPU card on its PC/SC reader: reset (its ATR), APDUs as they are, and power taken away.
#include "session.h"

#include <algorithm>
#include <cstring>

namespace qorvpcsc {

// A session that already holds a CPU handle resets the card through SCardReconnect. Otherwise a
// new shared connection is opened. In both cases T=0 or T=1 is accepted, and the protocol chosen
// is stored in s.cpu_protocol.
Status cpu_reset(Session& s, uint8_t* reply_length, uint8_t* reply) {
  LONG result;
  if (s.cpu != 0) {
    result = SCardReconnect(s.cpu, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                            &s.cpu_protocol);
  } else {
    result = SCardConnect(s.context, s.cpu_reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                          &s.cpu, &s.cpu_protocol);
  }
  if (result != SCARD_S_SUCCESS) {
    // On failure any handle is released with the card left as it is, then zeroed. The next reset
    // then opens a fresh connection instead of reconnecting a broken one.
    if (s.cpu != 0) SCardDisconnect(s.cpu, SCARD_LEAVE_CARD);
    s.cpu = 0;
    return from_pcsc(result, "SCardConnect or SCardReconnect (CPU card)");
  }
  std::array<uint8_t, 36> atr{};
  DWORD atr_length = static_cast<DWORD>(atr.size());
  DWORD state = 0, protocol = 0, name_length = 0;
  // SCardStatus is asked only for the ATR: the reader-name buffer is null with length 0, and state
  // and protocol are discarded.
  result = SCardStatus(s.cpu, nullptr, &name_length, &state, &protocol, atr.data(), &atr_length);
  if (result != SCARD_S_SUCCESS) return from_pcsc(result);
  *reply_length = static_cast<uint8_t>(atr_length);
  std::memcpy(reply, atr.data(), atr_length);
  return kOk;
}

Status exchange(Session& s, int32_t count, const uint8_t* command, uint8_t* reply_length, uint8_t* reply) {
  // A count outside 0 to 512 is refused before any byte is copied. A card that was never reset, or
  // was powered down, is refused rather than connected implicitly.
  if (count < 0 || count > 512) return kBadArgument;
  if (s.cpu == 0) return kCardNotPowered;
  Bytes response;
  const Status status = transmit(s, Card::Cpu, Bytes(command, command + count), &response);
  if (status != kOk) return status;
  // The response size is checked against kLongestReply before it is narrowed into the uint8_t
  // length.
  if (response.size() > kLongestReply) return kReplyTooLong;
  *reply_length = static_cast<uint8_t>(response.size());
  std::copy(response.begin(), response.end(), reply);
  return kOk;
}

Status cpu_down(Session& s) {
  // Powering down a card that is not connected succeeds at once. Otherwise the handle is cleared
  // even if SCardDisconnect fails, and that failure is still reported.
  if (s.cpu == 0) return kOk;
  const LONG result = SCardDisconnect(s.cpu, SCARD_UNPOWER_CARD);
  s.cpu = 0;
  return from_pcsc(result);
}

}  // namespace qorvpcsc
