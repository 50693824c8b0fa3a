/*
 * Simulates a memory card of the ISO/IEC 14443 Type A kind. It keeps a byte image of every block,
 * the card's protocol state, the authenticated sector and key, and a transfer register for value
 * operations. Table lookups turn a sector trailer's access bits into rights per key, and check and
 * the trailer routines consult them before any block is read or written. Commands run as request,
 * anticollision and select, then authenticate, then block or value commands; a value change only
 * loads the transfer register, which a later transfer stores. Every refused command goes through
 * refuse, which drops the card back to Idle or Halted and clears authentication and the register.
 */
#include "memory_card.h"

#include <algorithm>
#include <limits>

namespace qorvsim {

namespace {

// Bit masks of the keys allowed: kAB means either key, kNever neither.
constexpr uint8_t kA = 1, kB = 2, kAB = kA | kB, kNever = 0;

// Rows by access condition C1 C2 C3 (as the number C1*4 + C2*2 + C3), columns by operation.
constexpr uint8_t kDataBlockRights[8][4] = {
    /* 000 */ {kAB, kAB, kAB, kAB},
    /* 001 */ {kAB, kNever, kNever, kAB},
    /* 010 */ {kAB, kNever, kNever, kNever},
    /* 011 */ {kB, kB, kNever, kNever},
    /* 100 */ {kAB, kB, kNever, kNever},
    /* 101 */ {kB, kNever, kNever, kNever},
    /* 110 */ {kAB, kB, kB, kAB},
    /* 111 */ {kNever, kNever, kNever, kNever},
};

// Columns: read key A, write key A, read access bits, write access bits, read key B, write key B.
constexpr uint8_t kTrailerRights[8][6] = {
    /* 000 */ {kNever, kA, kA, kNever, kA, kA},
    /* 001 */ {kNever, kA, kA, kA, kA, kA},
    /* 010 */ {kNever, kNever, kA, kNever, kA, kNever},
    /* 011 */ {kNever, kB, kAB, kB, kNever, kB},
    /* 100 */ {kNever, kB, kAB, kNever, kNever, kB},
    /* 101 */ {kNever, kNever, kAB, kB, kNever, kNever},
    /* 110 */ {kNever, kNever, kAB, kNever, kNever, kNever},
    /* 111 */ {kNever, kNever, kAB, kNever, kNever, kNever},
};

uint8_t key_bit(KeyType key) { return key == KeyType::A ? kA : kB; }

// Group 3 of the access bits governs the trailer itself. In a trailer, the access bytes lie at
// bytes 6..8 (byte 9 follows them), and key B at bytes 10..15.
constexpr int kTrailerGroup = 3;
constexpr int kAccessOffset = 6;
constexpr int kKeyBOffset = 10;

// Blocks lie in order in the image, so block n starts at byte n * 16; for example, block 7 starts
// at byte 112.
size_t offset_of(int block) { return static_cast<size_t>(block) * kBlockSize; }

// Little-endian: the low byte of value goes first.
void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_le32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

std::optional<int> access_condition(const uint8_t access_bytes[3], int index) {
  const uint8_t b6 = access_bytes[0], b7 = access_bytes[1], b8 = access_bytes[2];
  // Each nibble must equal the inverse of another: C1 inverted (low nibble of byte 6) against C1
  // (high nibble of byte 7), C2 inverted (high of 6) against C2 (low of 8), C3 inverted (low of 7)
  // against C3 (high of 8). The test covers all four groups at once, whatever index is asked. With
  // FF 07 80 69: 0 equals ~FF & F, 0 equals 0, and 8 equals ~07 & F, so the bytes are consistent.
  const bool consistent = ((b7 >> 4) & 0xF) == (~b6 & 0xF) &&
                          (b8 & 0xF) == ((~b6 >> 4) & 0xF) &&
                          ((b8 >> 4) & 0xF) == (~b7 & 0xF);
  if (!consistent) return std::nullopt;
  // The group index picks the bit within each nibble. With FF 07 80 69 and group 3: C1 is bit 7 of
  // 07 (0), C2 is bit 3 of 80 (0), and C3 is bit 7 of 80 (1), which gives condition 1 (001).
  // Groups 0..2 give 000.
  const int c1 = (b7 >> (4 + index)) & 1;
  const int c2 = (b8 >> index) & 1;
  const int c3 = (b8 >> (4 + index)) & 1;
  return c1 << 2 | c2 << 1 | c3;
}

// Column 4 is the right to read key B. Key B counts as readable in the rows where key A may read
// it: 000, 001 and 010.
bool key_b_readable(int condition) { return (kTrailerRights[condition][4] & kA) != 0; }

bool data_block_allows(int condition, Operation operation, KeyType key) {
  // The Operation enumerator's value picks the column, so the enumerators' order must match the
  // table's columns.
  return (kDataBlockRights[condition][static_cast<int>(operation)] & key_bit(key)) != 0;
}

TrailerRights trailer_rights(int condition, KeyType key) {
  const uint8_t* row = kTrailerRights[condition];
  const uint8_t bit = key_bit(key);
  // read_key_a always comes out false, since column 0 is kNever in every row.
  return {(row[0] & bit) != 0, (row[1] & bit) != 0, (row[2] & bit) != 0,
          (row[3] & bit) != 0, (row[4] & bit) != 0, (row[5] & bit) != 0};
}

// Example: value 1 and address 5 give 01 00 00 00 FE FF FF FF 01 00 00 00 05 FA 05 FA.
Block encode_value_block(int32_t value, uint8_t address) {
  Block block{};
  const auto bits = static_cast<uint32_t>(value);
  put_le32(&block[0], bits);
  put_le32(&block[4], ~bits);
  put_le32(&block[8], bits);
  block[12] = address;
  block[13] = static_cast<uint8_t>(~address);
  block[14] = address;
  block[15] = static_cast<uint8_t>(~address);
  return block;
}

// The address bytes are checked only against one another, not against the index of the block that
// holds them.
std::optional<int32_t> decode_value_block(const Block& block) {
  const uint32_t value = get_le32(&block[0]);
  if (get_le32(&block[4]) != ~value || get_le32(&block[8]) != value) return std::nullopt;
  const uint8_t address = block[12];
  if (block[13] != static_cast<uint8_t>(~address) || block[14] != address ||
      block[15] != static_cast<uint8_t>(~address)) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<CardType> card_type_for_size(size_t size) {
  for (CardType type : {CardType::Classic1K, CardType::Classic4K}) {
    // A 1024-byte image is a 1K card and a 4096-byte image a 4K card; any other size gives
    // nothing.
    if (CardLayout{type}.image_size() == size) return type;
  }
  return std::nullopt;
}

MemoryCard::MemoryCard(CardType type, const std::array<uint8_t, 4>& uid)
    : layout_{type}, image_(layout_.image_size(), 0) {
  uint8_t* manufacturer = &image_[0];
  std::copy(uid.begin(), uid.end(), manufacturer);
  // Byte 4 is the XOR of the four UID bytes; for example, UID 01 02 03 04 gives 04.
  manufacturer[4] = static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);
  const bool small = type == CardType::Classic1K;
  manufacturer[5] = small ? 0x08 : 0x18;  // SAK
  manufacturer[6] = small ? 0x04 : 0x02;  // ATQA, low byte first
  manufacturer[7] = 0x00;
  for (int sector = 0; sector < layout_.sectors(); ++sector) {
    uint8_t* t = &image_[offset_of(layout_.trailer_of(sector))];
    std::fill(t, t + kKeySize, 0xFF);
    // Every trailer gets key A FF..FF, access bytes FF 07 80 69 (data groups 000, trailer 001) and
    // key B FF..FF.
    t[6] = 0xFF, t[7] = 0x07, t[8] = 0x80, t[9] = 0x69;
    std::fill(t + kKeyBOffset, t + kBlockSize, 0xFF);
  }
}

MemoryCard::MemoryCard(const CardImage& image)
    : layout_{card_type_for_size(image.size()).value_or(CardType::Classic1K)}, image_(image) {
  image_.resize(layout_.image_size(), 0);
}

uint32_t MemoryCard::uid() const { return get_le32(&image_[0]); }
uint16_t MemoryCard::atqa() const { return static_cast<uint16_t>(image_[6] | image_[7] << 8); }
uint8_t MemoryCard::sak() const { return image_[5]; }

CardState MemoryCard::state() const {
  // Authenticated is never stored in state_: it shows while a sector is authenticated, with state_
  // still Active.
  return authenticated_sector_ ? CardState::Authenticated : state_;
}

Block MemoryCard::block(int index) const {
  Block out;
  std::copy_n(&image_[offset_of(index)], kBlockSize, out.begin());
  return out;
}

void MemoryCard::store(int index, const Block& data) {
  std::copy(data.begin(), data.end(), &image_[offset_of(index)]);
}

const uint8_t* MemoryCard::trailer(int sector) const {
  return &image_[offset_of(layout_.trailer_of(sector))];
}

void MemoryCard::power_off() {
  state_ = CardState::Idle;
  woken_from_halt_ = false;
  authenticated_sector_.reset();
  transfer_register_.reset();
}

Status MemoryCard::refuse(Status status) {
  // A halted card stays halted. Otherwise the card falls back to where it was found from: Halted
  // when a request for all cards woke it, Idle otherwise.
  if (state_ != CardState::Halted) state_ = woken_from_halt_ ? CardState::Halted : CardState::Idle;
  authenticated_sector_.reset();
  transfer_register_.reset();
  return status;
}

Status MemoryCard::request(bool all_cards, uint16_t* atqa) {
  // A Ready or Active card does not answer a request at all: it is refused and ends in Idle, or in
  // Halted if it was woken from there.
  const bool answers = state_ == CardState::Idle || (state_ == CardState::Halted && all_cards);
  if (!answers) return refuse(kNoCard);  // a halted card ignores a request for idle cards
  // Remembered so that a later refusal sends the card back to Halted.
  woken_from_halt_ = state_ == CardState::Halted;
  state_ = CardState::Ready;
  *atqa = this->atqa();
  return kOk;
}

Status MemoryCard::anticollision(uint32_t* uid) {
  if (state_ != CardState::Ready) return refuse(kNoCard);
  *uid = this->uid();
  return kOk;
}

Status MemoryCard::select(uint32_t uid, uint8_t* sak) {
  // A wrong UID is refused just like a wrong state, so the card falls back.
  if (state_ != CardState::Ready || uid != this->uid()) return refuse(kNoCard);
  state_ = CardState::Active;
  *sak = this->sak();
  return kOk;
}

Status MemoryCard::halt() {
  if (state_ != CardState::Active) return refuse(kNotSelected);
  authenticated_sector_.reset();
  transfer_register_.reset();
  state_ = CardState::Halted;
  // Cleared because the card is halted now; only a new request for all cards wakes it, and that
  // sets the flag again.
  woken_from_halt_ = false;
  return kOk;
}

Status MemoryCard::authenticate(int sector, KeyType type, const Key* key) {
  // An invalid sector is the reader's own refusal: it returns before any state check and without
  // refuse, so state and authentication stay as they were.
  if (!layout_.valid_sector(sector)) return kBadArgument;
  if (state_ != CardState::Active) return refuse(kNotSelected);
  // Any new attempt first drops the earlier authentication, so a failed attempt leaves no sector
  // authenticated.
  authenticated_sector_.reset();
  transfer_register_.reset();
  const uint8_t* t = trailer(sector);
  const uint8_t* stored = type == KeyType::A ? t : t + kKeyBOffset;
  // The null test comes first, so key is read only when present. A trailer with inconsistent
  // access bytes refuses every authentication. Since consistency covers all four groups, the
  // unchecked dereferences of access_condition in check and the trailer routines rely on this test
  // having passed.
  if (key == nullptr || !access_condition(t + kAccessOffset, kTrailerGroup) ||
      !std::equal(key->begin(), key->end(), stored)) {
    return refuse(kAuthFailed);
  }
  authenticated_sector_ = sector;
  authenticated_key_ = type;
  return kOk;
}

Status MemoryCard::check(int block, Operation operation) const {
  if (state_ != CardState::Active) return kNotSelected;
  const int sector = layout_.sector_of(block);
  if (authenticated_sector_ != sector) return kNotAuthenticated;
  // In a 16-block 4K sector, block 130 is index 2 of sector 32 and so falls in group 0 (2 / 5);
  // block 143 is that sector's trailer.
  const uint8_t* access = trailer(sector) + kAccessOffset;
  const int condition = *access_condition(access, layout_.access_group(block));
  const int trailer_condition = *access_condition(access, kTrailerGroup);
  // Under key B, when the trailer lets key A read key B, every data-block operation is denied.
  // That includes the default access bytes, whose trailer condition is 001.
  if (authenticated_key_ == KeyType::B && key_b_readable(trailer_condition)) return kAccessDenied;
  // This is tested after authentication, so even this denial needs the sector authenticated; block
  // 0 can only be read.
  if (block == 0 && operation != Operation::Read) return kAccessDenied;  // manufacturer block
  // read and write send trailers to their own routines, but the value commands reach this line
  // with a trailer and are denied.
  if (layout_.is_trailer(block)) return kAccessDenied;  // trailers have rights of their own
  return data_block_allows(condition, operation, authenticated_key_) ? kOk : kAccessDenied;
}

Status MemoryCard::read_trailer(int block, Block* out) const {
  if (state_ != CardState::Active) return kNotSelected;
  if (authenticated_sector_ != layout_.sector_of(block)) return kNotAuthenticated;
  const uint8_t* t = trailer(*authenticated_sector_);
  const int condition = *access_condition(t + kAccessOffset, kTrailerGroup);
  const TrailerRights rights = trailer_rights(condition, authenticated_key_);
  if (!rights.read_access && !rights.read_key_b) return kAccessDenied;
  out->fill(0);  // key A never reads back
  // Bytes 6..9, the access bytes and the byte after them, come back together under the one right.
  if (rights.read_access) std::copy(t + kAccessOffset, t + kKeyBOffset, out->begin() + kAccessOffset);
  if (rights.read_key_b) std::copy(t + kKeyBOffset, t + kBlockSize, out->begin() + kKeyBOffset);
  return kOk;
}

Status MemoryCard::write_trailer(int block, const Block& data) {
  if (state_ != CardState::Active) return kNotSelected;
  if (authenticated_sector_ != layout_.sector_of(block)) return kNotAuthenticated;
  // Starting from the stored trailer keeps every part this key may not write. The rights come from
  // the bytes as they were before the write, so new access bits govern only later commands.
  Block updated = this->block(block);
  const int condition = *access_condition(&updated[kAccessOffset], kTrailerGroup);
  const TrailerRights rights = trailer_rights(condition, authenticated_key_);
  if (!rights.write_key_a && !rights.write_access && !rights.write_key_b) return kAccessDenied;
  if (rights.write_access && !access_condition(&data[kAccessOffset], kTrailerGroup)) {
    return kBadArgument;  // inconsistent access bits would lock the sector for good
  }
  auto take = [&](bool allowed, int from, int to) {
    if (allowed) std::copy(data.begin() + from, data.begin() + to, updated.begin() + from);
  };
  // Each part is taken only where its right allows. With condition 001, key A takes all three
  // parts, while key B has none of these rights and was already denied above.
  take(rights.write_key_a, 0, kKeySize);
  take(rights.write_access, kAccessOffset, kKeyBOffset);
  take(rights.write_key_b, kKeyBOffset, kBlockSize);
  store(block, updated);
  return kOk;
}

Status MemoryCard::read(int block, Block* out) {
  if (!layout_.valid_block(block)) return kBadArgument;
  Status status = kOk;
  if (layout_.is_trailer(block)) {
    status = read_trailer(block, out);
  } else {
    status = check(block, Operation::Read);
    if (status == kOk) *out = this->block(block);
  }
  // read_trailer and check never return kBadArgument, so every status other than kOk here is the
  // card's refusal.
  return status == kOk ? kOk : refuse(status);
}

Status MemoryCard::write(int block, const Block& data) {
  if (!layout_.valid_block(block)) return kBadArgument;
  Status status = kOk;
  if (layout_.is_trailer(block)) {
    status = write_trailer(block, data);
  } else {
    status = check(block, Operation::Write);
    if (status == kOk) store(block, data);
  }
  // kBadArgument is the reader's own refusal: nothing reached the card.
  return status == kOk || status == kBadArgument ? status : refuse(status);
}

Status MemoryCard::read_value(int block, int32_t* value) {
  if (!layout_.valid_block(block)) return kBadArgument;
  const Status status = check(block, Operation::Read);
  if (status != kOk) return refuse(status);
  const auto decoded = decode_value_block(this->block(block));
  // A block whose copies disagree is refused as broken, and the card falls back.
  if (!decoded) return refuse(kBadValueBlock);
  *value = *decoded;
  return kOk;
}

Status MemoryCard::init_value(int block, int32_t value) {
  if (!layout_.valid_block(block)) return kBadArgument;
  const Status status = check(block, Operation::Write);
  if (status != kOk) return refuse(status);
  // The block's own index becomes its address byte; it fits in uint8_t because block indices go up
  // to 255.
  store(block, encode_value_block(value, static_cast<uint8_t>(block)));
  return kOk;
}

Status MemoryCard::load_register(int block, Operation operation, int64_t change) {
  if (!layout_.valid_block(block)) return kBadArgument;
  const Status status = check(block, operation);
  if (status != kOk) return refuse(status);
  const Block source = this->block(block);
  const auto value = decode_value_block(source);
  if (!value) return refuse(kBadValueBlock);
  // The sum is taken in 64 bits, so the overflow test sees the true result: 2147483647 + 1 =
  // 2147483648 is refused with kValueOverflow.
  const int64_t result = *value + change;
  if (result > std::numeric_limits<int32_t>::max() || result < std::numeric_limits<int32_t>::min()) {
    return refuse(kValueOverflow);
  }
  transfer_register_ = static_cast<int32_t>(result);
  // The source's address byte travels with the value, so transfer writes it even into another
  // block.
  register_address_ = source[12];
  return kOk;
}

Status MemoryCard::increment(int block, int32_t amount) {
  // A negative amount is the reader's own refusal: there is no refuse, and the state is kept.
  if (amount < 0) return kBadArgument;
  return load_register(block, Operation::Increment, amount);
}

Status MemoryCard::decrement(int block, int32_t amount) {
  if (amount < 0) return kBadArgument;
  // The amount is widened before negation; decrementing -2147483648 by 1 gives -2147483649, which
  // is refused.
  return load_register(block, Operation::DecrementTransferRestore, -static_cast<int64_t>(amount));
}

Status MemoryCard::restore(int block) {
  // A change of 0 copies the value into the register as it stands, ready for a transfer.
  return load_register(block, Operation::DecrementTransferRestore, 0);
}

Status MemoryCard::transfer(int block) {
  if (!layout_.valid_block(block)) return kBadArgument;
  // The target block's own rights are checked, under the decrement, transfer and restore column;
  // the target need not hold a valid value block.
  const Status status = check(block, Operation::DecrementTransferRestore);
  if (status != kOk) return refuse(status);
  // A transfer must follow an increment, decrement or restore.
  if (!transfer_register_) return refuse(kBadArgument);
  store(block, encode_value_block(*transfer_register_, register_address_));
  // The register is consumed, so a second transfer without a new increment, decrement or restore
  // is refused.
  transfer_register_.reset();
  return kOk;
}

}  // namespace qorvsim
