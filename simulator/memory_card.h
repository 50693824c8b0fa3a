// Memory cards of the ISO/IEC 14443 Type A kind, in two sizes:
// - 1K: 16 sectors of 4 blocks (64 blocks); SAK 0x08, ATQA 0x0004;
// - 4K: 32 sectors of 4 blocks, then 8 sectors of 16 blocks (256 blocks); SAK 0x18, ATQA 0x0002.
// Every block holds 16 bytes; the last block of each sector is its trailer (key A, access bits,
// a general-purpose byte, key B).
//
// The card keeps the states of ISO/IEC 14443-3 as real cards do: IDLE, READY, ACTIVE (selected),
// AUTHENTICATED (one sector at a time) and HALT. A command the state does not accept, and every
// command the card refuses (a failed authentication, a denied or unauthenticated operation, a
// broken value), sends it back to IDLE, or to HALT when it was woken from there, without an
// answer; it must then be found again. Arguments outside the card's layout are refused by the
// reader before anything reaches the card, and change nothing.
#ifndef QORV_SIMULATOR_MEMORY_CARD_H
#define QORV_SIMULATOR_MEMORY_CARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "status.h"

namespace qorvsim {

constexpr int kBlockSize = 16;
constexpr int kKeySize = 6;
constexpr int kMaxSectors = 40;  // a 4K card's; the reader keeps keys for this many

using Block = std::array<uint8_t, kBlockSize>;
using Key = std::array<uint8_t, kKeySize>;
using CardImage = std::vector<uint8_t>;  // every block in order

enum class KeyType { A, B };

enum class CardType { Classic1K, Classic4K };

// Where blocks, sectors and trailers lie on a card of one type.
struct CardLayout {
  CardType type;

  int blocks() const { return type == CardType::Classic1K ? 64 : 256; }
  int sectors() const { return type == CardType::Classic1K ? 16 : 40; }
  size_t image_size() const { return static_cast<size_t>(blocks()) * kBlockSize; }
  bool valid_block(int block) const { return block >= 0 && block < blocks(); }
  bool valid_sector(int sector) const { return sector >= 0 && sector < sectors(); }
  int sector_of(int block) const { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
  int first_block(int sector) const { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
  int blocks_in(int sector) const { return sector < 32 ? 4 : 16; }
  int trailer_of(int sector) const { return first_block(sector) + blocks_in(sector) - 1; }
  bool is_trailer(int block) const { return block == trailer_of(sector_of(block)); }
  // Which of the four access-bit groups governs the block: in a 16-block sector, groups 0..2
  // cover five blocks each and group 3 is the trailer.
  int access_group(int block) const {
    const int index = block - first_block(sector_of(block));
    return blocks_in(sector_of(block)) == 4 ? index : index / 5;
  }
};

// The layout an image of `size` bytes holds, if any.
std::optional<CardType> card_type_for_size(size_t size);

enum class CardState { Idle, Ready, Active, Authenticated, Halted };

// What a sector's access bits allow, for one block and one key.
enum class Operation { Read, Write, Increment, DecrementTransferRestore };

// The access conditions (C1 C2 C3) of access-bit group `index` (0..3) of a sector, or nothing
// when the access bytes are inconsistent (their inverted copies disagree).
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
  MemoryCard(CardType type, const std::array<uint8_t, 4>& uid);
  // A card from an image whose size is one of the layouts' (see card_type_for_size).
  explicit MemoryCard(const CardImage& image);

  const CardImage& image() const { return image_; }
  const CardLayout& layout() const { return layout_; }
  uint32_t uid() const;  // UID bytes 0..3, byte 0 in the low bits
  uint16_t atqa() const;
  uint8_t sak() const;
  CardState state() const;
  // Whether the card is selected, or authenticated: the card a command to the selected card reaches.
  bool selected() const { return state_ == CardState::Active; }

  // The card's memory read and written directly, as a test looks at a card or sets one up: no
  // state, key or access bit is consulted. `index` is a block of the card's layout.
  Block stored_block(int index) const { return block(index); }
  void store_block(int index, const Block& data) { store(index, data); }
  // The card leaves the field, or the field goes off: it loses its state, its authentication and
  // its transfer register; its memory stays.
  void power_off();

  // Card commands, as the reader issues them.
  Status request(bool all_cards, uint16_t* atqa);
  Status anticollision(uint32_t* uid);
  Status select(uint32_t uid, uint8_t* sak);
  Status halt();
  // With no key (none loaded in the reader) the authentication fails.
  Status authenticate(int sector, KeyType type, const Key* key);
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
  // The card's answer to a command it refused: back to IDLE (or HALT), and the status.
  Status refuse(Status status);
  // Checks selection, authentication and the access bits for a data block operation.
  Status check(int block, Operation operation) const;
  Status read_trailer(int block, Block* out) const;
  Status write_trailer(int block, const Block& data);
  // Loads the transfer register with the value of `block` plus `change`.
  Status load_register(int block, Operation operation, int64_t change);

  CardLayout layout_;
  CardImage image_;
  CardState state_ = CardState::Idle;  // Idle, Ready, Active or Halted
  bool woken_from_halt_ = false;       // falls back to HALT rather than IDLE
  std::optional<int> authenticated_sector_;
  KeyType authenticated_key_ = KeyType::A;
  std::optional<int32_t> transfer_register_;
  uint8_t register_address_ = 0;
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_MEMORY_CARD_H
