// The memory card through the storage-card pseudo-APDUs: found (request, anticollision,
// select), halted, keys loaded and used, blocks read and written. PC/SC readers keep the card's
// ISO/IEC 14443 states to themselves, so the library keeps them as the simulated reader does.
#include "session.h"

#include <algorithm>
#include <cstring>

namespace qorvpcsc {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

Status halt(Session& s) {
  if (s.state != CardState::Selected) return refuse(s, kNotSelected);
  s.state = CardState::Halted;
  s.woken_from_halt = false;
  s.authenticated_sector = -1;
  s.pending.reset();
  return kOk;
}

Status load_key(Session& s, int mode, int sector, const uint8_t* key) {
  if ((mode != 0 && mode != 1) || sector < 0 || sector >= kMaxSectors) return kBadArgument;
  Key stored;
  std::memcpy(stored.data(), key, stored.size());
  s.keys[sector][mode] = stored;
  return kOk;
}

Status authenticate(Session& s, int mode, int sector) {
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
}

Status read_block(Session& s, int block, uint8_t* data) {
  Status status = check_block(s, block);
  if (status != kOk) return status;
  Bytes read;
  status = storage(s, block_command(0xB0, block, {static_cast<uint8_t>(kBlockSize)}), kBlocks, &read);
  if (status == kOk && read.size() != kBlockSize) return refuse(s, kPcscError);
  if (status == kOk) std::copy(read.begin(), read.end(), data);
  return status;
}

namespace {

bool is_trailer(int block) {
  const int sector = sector_of(block);
  return block == first_block(sector) + (sector < 32 ? 3 : 15);
}

// A trailer's access bytes 6 to 8 hold each access bit beside its inverted copy. A card whose
// copies disagree locks the sector for good, so such bytes never leave the library.
bool access_bytes_consistent(const uint8_t* trailer) {
  const int b6 = trailer[6], b7 = trailer[7], b8 = trailer[8];
  return (b7 >> 4) == (~b6 & 0xF) && (b8 & 0xF) == (~b6 >> 4 & 0xF) && (b8 >> 4) == (~b7 & 0xF);
}

}  // namespace

Status write_block(Session& s, int block, const uint8_t* data) {
  const Status status = check_block(s, block);
  if (status != kOk) return status;
  if (is_trailer(block) && !access_bytes_consistent(data)) return kBadArgument;  // as the simulated reader
  Bytes command = block_command(0xD6, block, {static_cast<uint8_t>(kBlockSize)});
  command.insert(command.end(), data, data + kBlockSize);
  return storage(s, command, kBlocks);
}

Bytes block_command(uint8_t ins, int block, std::initializer_list<uint8_t> tail) {
  Bytes command = {0xFF, ins, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  for (uint8_t byte : tail) command.push_back(byte);
  return command;
}

}  // namespace qorvpcsc
