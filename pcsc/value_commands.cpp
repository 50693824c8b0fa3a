// Value blocks on PC/SC readers: read, written, and an increment, decrement or restore held as
// the card holds its transfer register until the transfer carries it out, in whichever form
// (Amendment 1's FF C2 00 03, or the common FF B1 and FF D7) the reader takes.
#include "session.h"

#include <cstdint>

namespace qorvpcsc {

namespace {

void put_be32(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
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

}  // namespace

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

}  // namespace qorvpcsc
