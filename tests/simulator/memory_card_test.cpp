// The simulated memory card's rules: access bits, value blocks, states and keys.
#include <gtest/gtest.h>

#include "memory_card.h"

namespace qorvsim {
namespace {

const std::array<uint8_t, 4> kUid = {0x11, 0x22, 0x33, 0x44};
const Key kDefaultKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Access bytes 6..8 that give blocks 0..3 of a sector the conditions (C1 C2 C3 as numbers).
std::array<uint8_t, 3> access_bytes(int b0, int b1, int b2, int trailer) {
  const int conditions[4] = {b0, b1, b2, trailer};
  int c1 = 0, c2 = 0, c3 = 0;
  for (int i = 0; i < 4; ++i) {
    c1 |= ((conditions[i] >> 2) & 1) << i;
    c2 |= ((conditions[i] >> 1) & 1) << i;
    c3 |= (conditions[i] & 1) << i;
  }
  return {static_cast<uint8_t>((~c2 & 0xF) << 4 | (~c1 & 0xF)),
          static_cast<uint8_t>(c1 << 4 | (~c3 & 0xF)), static_cast<uint8_t>(c3 << 4 | c2)};
}

TEST(AccessBits, TransportConfigurationDecodes) {
  const uint8_t transport[3] = {0xFF, 0x07, 0x80};
  for (int block = 0; block < 3; ++block) EXPECT_EQ(access_condition(transport, block), 0);
  EXPECT_EQ(access_condition(transport, 3), 1);
  const uint8_t broken[3] = {0xFF, 0x07, 0x81};
  EXPECT_EQ(access_condition(broken, 0), std::nullopt);
  const auto encoded = access_bytes(6, 4, 0, 3);
  EXPECT_EQ(access_condition(encoded.data(), 0), 6);
  EXPECT_EQ(access_condition(encoded.data(), 1), 4);
  EXPECT_EQ(access_condition(encoded.data(), 3), 3);
}

TEST(AccessBits, DataBlockTable) {
  using Op = Operation;
  struct Row {
    int condition;
    Op operation;
    bool key_a, key_b;
  } const rows[] = {
      {0, Op::Read, true, true},   {0, Op::Write, true, true},   {0, Op::Increment, true, true},
      {2, Op::Read, true, true},   {2, Op::Write, false, false}, {4, Op::Write, false, true},
      {6, Op::Increment, false, true}, {6, Op::DecrementTransferRestore, true, true},
      {1, Op::Write, false, false},    {1, Op::DecrementTransferRestore, true, true},
      {3, Op::Read, false, true},  {5, Op::Read, false, true},   {5, Op::Write, false, false},
      {7, Op::Read, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(data_block_allows(row.condition, row.operation, KeyType::A), row.key_a)
        << "condition " << row.condition << " operation " << static_cast<int>(row.operation);
    EXPECT_EQ(data_block_allows(row.condition, row.operation, KeyType::B), row.key_b)
        << "condition " << row.condition << " operation " << static_cast<int>(row.operation);
  }
  EXPECT_TRUE(key_b_readable(1));
  EXPECT_FALSE(key_b_readable(3));
}

TEST(ValueBlocks, EncodeAndDecode) {
  for (int32_t value : {0, 1, -1, 125, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(decode_value_block(encode_value_block(value, 5)), value);
  }
  const Block good = encode_value_block(100, 5);
  EXPECT_EQ(good, (Block{100, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 5, 0xFA, 5, 0xFA}));
  for (size_t byte : {0u, 4u, 8u, 12u, 13u, 14u, 15u}) {
    Block broken = good;
    broken[byte] ^= 0x01;
    EXPECT_EQ(decode_value_block(broken), std::nullopt) << "byte " << byte;
  }
  EXPECT_EQ(decode_value_block(Block{}), std::nullopt);
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override { select(); }
  void select() {
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    ASSERT_EQ(card.request(true, &atqa), kOk);
    ASSERT_EQ(card.anticollision(&uid), kOk);
    ASSERT_EQ(card.select(uid, &sak), kOk);
  }
  // Writes a sector trailer with the default keys and the given access bytes.
  void set_access(int sector, std::array<uint8_t, 3> access, const Key& key_b = kDefaultKey) {
    Block trailer{};
    std::fill(trailer.begin(), trailer.begin() + 6, 0xFF);
    std::copy(access.begin(), access.end(), trailer.begin() + 6);
    trailer[9] = 0x69;
    std::copy(key_b.begin(), key_b.end(), trailer.begin() + 10);
    ASSERT_EQ(card.authenticate(sector, KeyType::A, kDefaultKey), kOk);
    ASSERT_EQ(card.write(sector * 4 + 3, trailer), kOk);
  }
  MemoryCard card{kUid};
};

TEST_F(Card, ManufacturerBlockHoldsUidCheckByteSakAtqaAndIsReadOnly) {
  ASSERT_EQ(card.authenticate(0, KeyType::A, kDefaultKey), kOk);
  Block block0;
  ASSERT_EQ(card.read(0, &block0), kOk);
  EXPECT_EQ(std::vector<uint8_t>(block0.begin(), block0.begin() + 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11 ^ 0x22 ^ 0x33 ^ 0x44, 0x08, 0x04, 0x00}));
  EXPECT_EQ(card.write(0, Block{}), kAccessDenied);
  EXPECT_EQ(card.uid(), 0x44332211u);
}

TEST_F(Card, StateTransitions) {
  uint16_t atqa = 0;
  uint32_t uid = 0;
  uint8_t sak = 0;
  EXPECT_EQ(card.halt(), kOk);
  EXPECT_EQ(card.request(false, &atqa), kNoCard) << "a halted card ignores a request for idle cards";
  EXPECT_EQ(card.anticollision(&uid), kNoCard);
  EXPECT_EQ(card.request(true, &atqa), kOk);
  EXPECT_EQ(atqa, 0x0004);
  EXPECT_EQ(card.select(0x12345678, &sak), kNoCard) << "another card's UID";
  EXPECT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kNotSelected);
  ASSERT_EQ(card.anticollision(&uid), kOk);
  EXPECT_EQ(card.select(uid, &sak), kOk);
  EXPECT_EQ(sak, 0x08);
}

TEST_F(Card, ReadsAndWritesNeedTheSectorAuthenticated) {
  Block data{};
  EXPECT_EQ(card.read(4, &data), kNotAuthenticated);
  EXPECT_EQ(card.authenticate(1, KeyType::A, Key{1, 2, 3, 4, 5, 6}), kAuthFailed);
  EXPECT_EQ(card.read(4, &data), kNotAuthenticated) << "a failed authentication leaves none";
  ASSERT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kOk);
  EXPECT_EQ(card.read(4, &data), kOk);
  EXPECT_EQ(card.read(8, &data), kNotAuthenticated) << "another sector";
  EXPECT_EQ(card.read(64, &data), kBadArgument);
}

TEST_F(Card, TransportTrailerHidesKeyAAndShowsKeyB) {
  ASSERT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kOk);
  Block trailer;
  ASSERT_EQ(card.read(7, &trailer), kOk);
  EXPECT_EQ(trailer, (Block{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Key B is readable, so it is no key: authenticated with it, nothing is allowed.
  ASSERT_EQ(card.authenticate(1, KeyType::B, kDefaultKey), kOk);
  Block data;
  EXPECT_EQ(card.read(4, &data), kAccessDenied);
}

TEST_F(Card, AccessConditionsDenyWhatTheyDoNotGrant) {
  // Block 4 read-only (010), block 5 read A|B write B (100), block 6 value (110), trailer 011.
  const Key key_b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  set_access(1, access_bytes(2, 4, 6, 3), key_b);
  Block data{};
  ASSERT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kOk);
  EXPECT_EQ(card.read(4, &data), kOk);
  EXPECT_EQ(card.write(4, data), kAccessDenied);
  EXPECT_EQ(card.write(5, data), kAccessDenied) << "key A may not write block 5";
  EXPECT_EQ(card.init_value(6, 10), kAccessDenied);
  ASSERT_EQ(card.authenticate(1, KeyType::B, key_b), kOk);
  EXPECT_EQ(card.write(5, data), kOk);
  EXPECT_EQ(card.write(4, data), kAccessDenied);
  ASSERT_EQ(card.init_value(6, 10), kOk);
  EXPECT_EQ(card.increment(6, 5), kOk);
  EXPECT_EQ(card.transfer(6), kOk);
  int32_t value = 0;
  EXPECT_EQ(card.read_value(6, &value), kOk);
  EXPECT_EQ(value, 15);
  ASSERT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kOk);
  EXPECT_EQ(card.increment(6, 1), kAccessDenied) << "increment needs key B here";
  EXPECT_EQ(card.decrement(6, 1), kOk);
}

TEST_F(Card, ValueOperationsGoThroughTheTransferRegister) {
  ASSERT_EQ(card.authenticate(1, KeyType::A, kDefaultKey), kOk);
  int32_t value = 0;
  EXPECT_EQ(card.read_value(4, &value), kBadValueBlock) << "an all-zero block is no value";
  EXPECT_EQ(card.increment(4, 1), kBadValueBlock);
  ASSERT_EQ(card.init_value(4, 100), kOk);
  ASSERT_EQ(card.decrement(4, 30), kOk);
  EXPECT_EQ(card.read_value(4, &value), kOk);
  EXPECT_EQ(value, 100) << "nothing is written before a transfer";
  ASSERT_EQ(card.transfer(5), kOk);
  EXPECT_EQ(card.read_value(5, &value), kOk);
  EXPECT_EQ(value, 70);
  EXPECT_EQ(card.transfer(5), kBadArgument) << "the register was used up";
  ASSERT_EQ(card.restore(4), kOk);
  ASSERT_EQ(card.transfer(6), kOk);
  EXPECT_EQ(card.read_value(6, &value), kOk);
  EXPECT_EQ(value, 100);
  ASSERT_EQ(card.init_value(4, INT32_MAX), kOk);
  EXPECT_EQ(card.increment(4, 1), kValueOverflow);
}

}  // namespace
}  // namespace qorvsim
