// A 1K memory card of the ISO/IEC 14443 Type A kind: 16 sectors of 4 blocks of 16 bytes, each
// sector guarded by its trailer (key A, access bits, a general-purpose byte, key B).
#ifndef QORV_SIMULATOR_MEMORY_CARD_H
#define QORV_SIMULATOR_MEMORY_CARD_H

#include <array>
#include <cstdint>
#include <optional>

#include "status.h"

namespace qorvsim {

constexpr int kBlocks = 64;
constexpr int kBlockSize = 16;
constexpr int kSectors = 16;
constexpr int kKeySize = 6;

using Block = std::array<uint8_t, kBlockSize>;
using Key = std::array<uint8_t, kKeySize>;
using CardImage = std::array<uint8_t, kBlocks * kBlockSize>;

enum class KeyType { A, B };

enum class CardState { Idle, Ready, Active, Halted };

// What a sector's access bits allow, for one block and one key.
enum class Operation { Read, Write, Increment, DecrementTransferRestore };

// The access conditions (C1 C2 C3) of block `index` (0..3) of a sector, or nothing when the
// access bytes are inconsistent (their inverted copies disagree).
std::optional<int> access_condition(const uint8_t access_bytes[3], int index);

// Whether `key` may perform `operation` on a data block with access condition `condition`.
bool data_block_allows(int condition, Operation operation, KeyType key);

// Whether `key` may read or write each part of a trailer with access condition `condition`.
struct TrailerRights {
  bool read_key_a, write_key_a, read_access, write_access, read_key_b, write_key_b;
};
TrailerRights trailer_rights(int condition, KeyType key);

// Key B is data, not a key, when the trailer lets it be read.
bool key_b_readable(int condition);

// Value blocks: value, inverted value, value (4 bytes little-endian each), then address,
// inverted address, address, inverted address.
Block encode_value_block(int32_t value, uint8_t address);
std::optional<int32_t> decode_value_block(const Block& block);

class MemoryCard {
 public:
  // A fresh card: the given UID, both keys FF..FF, access bytes FF 07 80 69, data zero.
  explicit MemoryCard(const std::array<uint8_t, 4>& uid);
  explicit MemoryCard(const CardImage& image);

  const CardImage& image() const { return image_; }
  uint32_t uid() const;  // UID bytes 0..3, byte 0 in the low bits
  uint16_t atqa() const;
  uint8_t sak() const;
  CardState state() const { return state_; }

  // Card commands, as the reader issues them.
  Status request(bool all_cards, uint16_t* atqa);
  Status anticollision(uint32_t* uid);
  Status select(uint32_t uid, uint8_t* sak);
  Status halt();
  Status authenticate(int sector, KeyType type, const Key& key);
  Status read(int block, Block* out);
  Status write(int block, const Block& data);
  Status read_value(int block, int32_t* value);
  Status init_value(int block, int32_t value);
  Status increment(int block, int32_t amount);
  Status decrement(int block, int32_t amount);
  Status restore(int block);
  Status transfer(int block);

 private:
  Block block(int index) const;
  void store(int index, const Block& data);
  const uint8_t* trailer(int sector) const;
  // Checks selection, authentication and the access bits for a data block operation.
  Status check(int block, Operation operation) const;
  void drop_authentication();
  // Loads the transfer register with the value of `block` plus `change`.
  Status load_register(int block, Operation operation, int64_t change);

  CardImage image_{};
  CardState state_ = CardState::Idle;
  std::optional<int> authenticated_sector_;
  KeyType authenticated_key_ = KeyType::A;
  std::optional<int32_t> transfer_register_;
  uint8_t register_address_ = 0;
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_MEMORY_CARD_H
