// The simulated memory card's rules: access bits, value blocks, states and keys.
#include <gtest/gtest.h>

#include "memory_card.h"

namespace qorvsim {
namespace {

// uid() reads these bytes little-endian, as 0x44332211.
const std::array<uint8_t, 4> kUid = {0x11, 0x22, 0x33, 0x44};
// All 0xFF, the key in the transport trailer of a new card.
const Key kDefaultKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Access bytes 6..8 that give blocks 0..3 of a sector the conditions (C1 C2 C3 as numbers).
std::array<uint8_t, 3> access_bytes(int b0, int b1, int b2, int trailer) {
  // Condition n is the three bits C1 C2 C3 as a number, e.g. 6 = 110 gives C1=1, C2=1, C3=0.
  const int conditions[4] = {b0, b1, b2, trailer};
  int c1 = 0, c2 = 0, c3 = 0;
  // Bit i of c1, c2 and c3 belongs to block i (the trailer is bit 3).
  for (int i = 0; i < 4; ++i) {
    c1 |= ((conditions[i] >> 2) & 1) << i;
    c2 |= ((conditions[i] >> 1) & 1) << i;
    c3 |= (conditions[i] & 1) << i;
  }
  // Byte 6 holds ~C2 high and ~C1 low, byte 7 holds C1 high and ~C3 low, byte 8 holds C3 high and
  // C2 low. For (0, 0, 0, 1), c3 = 0b1000 and c1 = c2 = 0, which gives FF 07 80, the transport
  // bytes.
  return {static_cast<uint8_t>((~c2 & 0xF) << 4 | (~c1 & 0xF)),
          static_cast<uint8_t>(c1 << 4 | (~c3 & 0xF)), static_cast<uint8_t>(c3 << 4 | c2)};
}

// The transport bytes give condition 0 to data blocks 0..2 and condition 1 (001) to the trailer.
TEST(AccessBits, TransportConfigurationDecodes) {
  const uint8_t transport[3] = {0xFF, 0x07, 0x80};
  for (int block = 0; block < 3; ++block) EXPECT_EQ(access_condition(transport, block), 0);
  EXPECT_EQ(access_condition(transport, 3), 1);
  const auto encoded = access_bytes(6, 4, 0, 3);
  EXPECT_EQ(access_condition(encoded.data(), 0), 6);
  EXPECT_EQ(access_condition(encoded.data(), 1), 4);
  EXPECT_EQ(access_condition(encoded.data(), 3), 3);
}

// Each access bit is stored twice, once inverted: a bit that disagrees with its copy, in any of
// the three pairs and for any block, makes the bytes inconsistent, for every block of the sector.
struct Corruption {
  const char* name;
  // Index into the three access bytes: 0 is byte 6 of the trailer.
  size_t byte;
  // Mask of the single bit that gets flipped.
  uint8_t bit;
};
// Between them the entries flip a bit in each of the six nibbles (C1, C2, C3 and their inverted
// copies), for all four blocks of the sector.
const Corruption kCorruptions[] = {
    {"C1 of block 0", 1, 0x10},           {"inverted C1 of block 2", 0, 0x04},
    {"C2 of block 0", 2, 0x01},           {"C2 of block 1", 2, 0x02},
    {"inverted C2 of the trailer", 0, 0x80}, {"C3 of block 0", 2, 0x10},
    {"C3 of the trailer", 2, 0x80},       {"inverted C3 of block 1", 1, 0x02},
    {"inverted C3 of the trailer", 1, 0x08},
};

TEST(AccessBits, ABitThatDisagreesWithItsInvertedCopyMakesTheBytesInconsistent) {
  for (const Corruption& c : kCorruptions) {
    // Flipped in both the transport bytes and a mixed set, so a check that only knows FF 07 80
    // would fail.
    for (const auto& good : {std::array<uint8_t, 3>{0xFF, 0x07, 0x80}, access_bytes(2, 4, 6, 3)}) {
      std::array<uint8_t, 3> broken = good;
      broken[c.byte] ^= c.bit;
      // All four blocks must fail, including those whose bits were not touched.
      for (int block = 0; block < 4; ++block) {
        EXPECT_EQ(access_condition(broken.data(), block), std::nullopt) << c.name << ", block " << block;
      }
    }
  }
}

// Conditions are C1 C2 C3 as numbers. E.g. condition 4 (100) lets only key B write, condition 7
// lets no key read, and condition 1 refuses writes but allows decrement with both keys.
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
  // Trailer condition 1, the transport one, leaves key B readable; condition 3 does not.
  EXPECT_TRUE(key_b_readable(1));
  EXPECT_FALSE(key_b_readable(3));
}

TEST(ValueBlocks, EncodeAndDecode) {
  // INT32_MIN and INT32_MAX check that the extremes survive the round trip.
  for (int32_t value : {0, 1, -1, 125, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(decode_value_block(encode_value_block(value, 5)), value);
  }
  const Block good = encode_value_block(100, 5);
  // The value 100 is stored little-endian, inverted, and again; the address 5 is stored as 5, ~5
  // (0xFA), 5, 0xFA.
  EXPECT_EQ(good, (Block{100, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 5, 0xFA, 5, 0xFA}));
  // One flipped bit in the first byte of each value copy, or in any of the four address bytes,
  // must break decoding.
  for (size_t byte : {0u, 4u, 8u, 12u, 13u, 14u, 15u}) {
    Block broken = good;
    broken[byte] ^= 0x01;
    EXPECT_EQ(decode_value_block(broken), std::nullopt) << "byte " << byte;
  }
  // An erased all-zero block is not a value block.
  EXPECT_EQ(decode_value_block(Block{}), std::nullopt);
}

// Each test starts with the card selected, which is state Active.
class Card : public ::testing::Test {
 protected:
  void SetUp() override { select(); }
  // Finds the card again, as after a refusal: a request for all cards, anticollision, select.
  void select() {
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    ASSERT_EQ(card.request(true, &atqa), kOk);
    ASSERT_EQ(card.anticollision(&uid), kOk);
    ASSERT_EQ(card.select(uid, &sak), kOk);
  }
  void open_sector(int sector, KeyType type, const Key& key) {
    // Selects again only when the card has left the session, because a request sent to a card in
    // session is refused and drops it to IDLE.
    if (card.state() != CardState::Active && card.state() != CardState::Authenticated) select();
    ASSERT_EQ(card.authenticate(sector, type, &key), kOk);
  }
  // Writes a sector trailer with the default keys and the given access bytes.
  void set_access(int sector, std::array<uint8_t, 3> access, const Key& key_b = kDefaultKey) {
    Block trailer{};
    // Key A is all 0xFF; it never reads back, so it is only written here.
    std::fill(trailer.begin(), trailer.begin() + 6, 0xFF);
    std::copy(access.begin(), access.end(), trailer.begin() + 6);
    // 0x69 is the byte the transport trailer reads back at this position.
    trailer[9] = 0x69;
    std::copy(key_b.begin(), key_b.end(), trailer.begin() + 10);
    // The trailer is written under the access bits it replaces; key A is what passes here for the
    // transport trailer and for the 011 trailers written by the tests below.
    open_sector(sector, KeyType::A, kDefaultKey);
    ASSERT_EQ(card.write(card.layout().trailer_of(sector), trailer), kOk);
  }
  // A 1K card; the 4K fixture below replaces it in its constructor.
  MemoryCard card{CardType::Classic1K, kUid};
};

TEST_F(Card, ManufacturerBlockHoldsUidCheckByteSakAtqaAndIsReadOnly) {
  open_sector(0, KeyType::A, kDefaultKey);
  Block block0;
  ASSERT_EQ(card.read(0, &block0), kOk);
  EXPECT_EQ(std::vector<uint8_t>(block0.begin(), block0.begin() + 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11 ^ 0x22 ^ 0x33 ^ 0x44, 0x08, 0x04, 0x00}));
  EXPECT_EQ(card.write(0, Block{}), kAccessDenied);
  EXPECT_EQ(card.uid(), 0x44332211u);
}

// The ISO/IEC 14443-3 states: what each command answers in each state, and where it leaves the
// card. A command the state does not accept, and every refusal, gives no answer and sends the
// card back to IDLE, or to HALT when it was woken from there.
enum class Start { Idle, Ready, Active, Authenticated, Halted, ReadyFromHalt, ActiveFromHalt,
                   AuthenticatedFromHalt };
// Each command maps to one call in the switch below. SelectOtherUid names a UID the card does not
// have; ReadBeyondCard reads block 64, past the 1K card's last block 63.
enum class Command { RequestIdle, RequestAll, Anticollision, Select, SelectOtherUid, Halt,
                     Authenticate, AuthenticateWrongKey, AuthenticateOtherSector, ReadSector1,
                     ReadSector2, ReadBeyondCard };

TEST(CardStates, TransitionTable) {
  const Key wrong = {1, 2, 3, 4, 5, 6};
  using S = CardState;
  struct Row {
    Start start;
    Command command;
    Status answer;
    CardState next;
  } const rows[] = {
      {Start::Idle, Command::RequestIdle, kOk, S::Ready},
      {Start::Idle, Command::RequestAll, kOk, S::Ready},
      {Start::Idle, Command::Anticollision, kNoCard, S::Idle},
      {Start::Idle, Command::Select, kNoCard, S::Idle},
      {Start::Idle, Command::Halt, kNotSelected, S::Idle},
      {Start::Idle, Command::Authenticate, kNotSelected, S::Idle},
      {Start::Idle, Command::ReadSector1, kNotSelected, S::Idle},
      {Start::Ready, Command::RequestIdle, kNoCard, S::Idle},
      {Start::Ready, Command::RequestAll, kNoCard, S::Idle},
      {Start::Ready, Command::Anticollision, kOk, S::Ready},
      {Start::Ready, Command::Select, kOk, S::Active},
      {Start::Ready, Command::SelectOtherUid, kNoCard, S::Idle},
      {Start::Ready, Command::Halt, kNotSelected, S::Idle},
      {Start::Ready, Command::Authenticate, kNotSelected, S::Idle},
      {Start::Active, Command::RequestIdle, kNoCard, S::Idle},
      {Start::Active, Command::RequestAll, kNoCard, S::Idle},
      {Start::Active, Command::Anticollision, kNoCard, S::Idle},
      {Start::Active, Command::Select, kNoCard, S::Idle},
      {Start::Active, Command::Halt, kOk, S::Halted},
      {Start::Active, Command::Authenticate, kOk, S::Authenticated},
      {Start::Active, Command::AuthenticateWrongKey, kAuthFailed, S::Idle},
      {Start::Active, Command::ReadSector1, kNotAuthenticated, S::Idle},
      {Start::Authenticated, Command::ReadSector1, kOk, S::Authenticated},
      {Start::Authenticated, Command::ReadSector2, kNotAuthenticated, S::Idle},
      {Start::Authenticated, Command::ReadBeyondCard, kBadArgument, S::Authenticated},
      {Start::Authenticated, Command::AuthenticateOtherSector, kOk, S::Authenticated},
      {Start::Authenticated, Command::AuthenticateWrongKey, kAuthFailed, S::Idle},
      {Start::Authenticated, Command::RequestAll, kNoCard, S::Idle},
      {Start::Authenticated, Command::Anticollision, kNoCard, S::Idle},
      {Start::Authenticated, Command::Halt, kOk, S::Halted},
      {Start::Halted, Command::RequestIdle, kNoCard, S::Halted},
      {Start::Halted, Command::RequestAll, kOk, S::Ready},
      {Start::Halted, Command::Anticollision, kNoCard, S::Halted},
      {Start::Halted, Command::Select, kNoCard, S::Halted},
      {Start::Halted, Command::Halt, kNotSelected, S::Halted},
      {Start::Halted, Command::Authenticate, kNotSelected, S::Halted},
      {Start::ReadyFromHalt, Command::Anticollision, kOk, S::Ready},
      {Start::ReadyFromHalt, Command::RequestIdle, kNoCard, S::Halted},
      {Start::ReadyFromHalt, Command::SelectOtherUid, kNoCard, S::Halted},
      {Start::ActiveFromHalt, Command::AuthenticateWrongKey, kAuthFailed, S::Halted},
      {Start::ActiveFromHalt, Command::ReadSector1, kNotAuthenticated, S::Halted},
      {Start::AuthenticatedFromHalt, Command::ReadSector2, kNotAuthenticated, S::Halted},
      {Start::AuthenticatedFromHalt, Command::Halt, kOk, S::Halted},
  };
  for (const Row& row : rows) {
    MemoryCard card(CardType::Classic1K, kUid);
    uint16_t atqa = 0;
    uint32_t uid = 0;
    uint8_t sak = 0;
    Block block{};
    const int start = static_cast<int>(row.start);
    // Start values from Halted on are reached by way of HALT.
    const bool from_halt = row.start >= Start::Halted;
    // How many steps past IDLE or HALT the start is: e.g. AuthenticatedFromHalt is 7, minus
    // Halted's 4 gives 3, so request, select and authenticate.
    const int depth = from_halt ? start - static_cast<int>(Start::Halted) : start;
    if (from_halt) {
      // A full find and a HALT put the card in HALT before the steps below.
      ASSERT_EQ(card.request(false, &atqa), kOk);
      ASSERT_EQ(card.anticollision(&uid), kOk);
      ASSERT_EQ(card.select(card.uid(), &sak), kOk);
      ASSERT_EQ(card.halt(), kOk);
    }
    // A halted card answers only a request for all cards, so from_halt picks that kind.
    if (depth >= 1) ASSERT_EQ(card.request(from_halt, &atqa), kOk);
    // Select is sent straight after the request, without anticollision; the Ready rows show the
    // card accepts it.
    if (depth >= 2) ASSERT_EQ(card.select(card.uid(), &sak), kOk);
    // Sector 1 holds block 4 (ReadSector1); block 8 (ReadSector2) is in sector 2.
    if (depth >= 3) ASSERT_EQ(card.authenticate(1, KeyType::A, &kDefaultKey), kOk);

    Status answer = kOk;
    switch (row.command) {
      case Command::RequestIdle: answer = card.request(false, &atqa); break;
      case Command::RequestAll: answer = card.request(true, &atqa); break;
      case Command::Anticollision: answer = card.anticollision(&uid); break;
      case Command::Select: answer = card.select(card.uid(), &sak); break;
      case Command::SelectOtherUid: answer = card.select(0x12345678, &sak); break;
      case Command::Halt: answer = card.halt(); break;
      case Command::Authenticate: answer = card.authenticate(1, KeyType::A, &kDefaultKey); break;
      case Command::AuthenticateWrongKey: answer = card.authenticate(1, KeyType::A, &wrong); break;
      case Command::AuthenticateOtherSector: answer = card.authenticate(2, KeyType::A, &kDefaultKey); break;
      case Command::ReadSector1: answer = card.read(4, &block); break;
      case Command::ReadSector2: answer = card.read(8, &block); break;
      case Command::ReadBeyondCard: answer = card.read(64, &block); break;
    }
    // The row's index, from the pointer difference, names the failing row.
    const std::string where = "row " + std::to_string(&row - rows);
    EXPECT_EQ(answer, row.answer) << where;
    EXPECT_EQ(card.state(), row.next) << where;
  }
}

TEST_F(Card, AnotherSectorsAuthenticationReplacesTheFirst) {
  open_sector(1, KeyType::A, kDefaultKey);
  ASSERT_EQ(card.authenticate(2, KeyType::A, &kDefaultKey), kOk);
  Block data{};
  EXPECT_EQ(card.read(8, &data), kOk);
  EXPECT_EQ(card.read(4, &data), kNotAuthenticated) << "sector 1 is no longer open";
  // The refused read also ended the session.
  EXPECT_EQ(card.state(), CardState::Idle);
}

TEST_F(Card, AFailedAuthenticationNeedsTheCardFoundAgain) {
  const Key wrong = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(card.authenticate(1, KeyType::A, &wrong), kAuthFailed);
  EXPECT_EQ(card.authenticate(1, KeyType::A, &kDefaultKey), kNotSelected)
      << "the right key is too late: the card has left the session";
  // A missing key is refused first as kNotSelected, since the card is in IDLE.
  EXPECT_EQ(card.authenticate(1, KeyType::A, nullptr), kNotSelected);
  select();
  // Once selected, the missing key is an authentication failure and ends the session again, hence
  // another select.
  EXPECT_EQ(card.authenticate(1, KeyType::A, nullptr), kAuthFailed) << "no key loaded";
  select();
  EXPECT_EQ(card.authenticate(1, KeyType::A, &kDefaultKey), kOk);
  // Sector 16 is refused before it reaches the card, so the sector 1 session survives.
  EXPECT_EQ(card.authenticate(16, KeyType::A, &kDefaultKey), kBadArgument) << "no sector 16 on a 1K card";
  EXPECT_EQ(card.state(), CardState::Authenticated) << "the reader refused it; the card saw nothing";
}

TEST_F(Card, TransportTrailerHidesKeyAAndShowsKeyB) {
  open_sector(1, KeyType::A, kDefaultKey);
  Block trailer;
  ASSERT_EQ(card.read(7, &trailer), kOk);
  // Key A reads as zeros; the access bytes FF 07 80, the 0x69 byte and key B read as stored.
  EXPECT_EQ(trailer, (Block{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Key B is readable, so it is no key: authenticated with it, nothing is allowed.
  ASSERT_EQ(card.authenticate(1, KeyType::B, &kDefaultKey), kOk);
  Block data;
  EXPECT_EQ(card.read(4, &data), kAccessDenied);
  EXPECT_EQ(card.state(), CardState::Idle) << "a denial ends the session";
}

TEST_F(Card, AccessConditionsDenyWhatTheyDoNotGrant) {
  // Block 4 read-only (010), block 5 read A|B write B (100), block 6 value (110), trailer 011.
  const Key key_b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  // Trailer condition 3 does not leave key B readable, so the new key_b works as a key below.
  set_access(1, access_bytes(2, 4, 6, 3), key_b);
  Block data{};
  // Each denial drops the card to IDLE, so a sector is opened again before each step after one.
  open_sector(1, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.read(4, &data), kOk);
  EXPECT_EQ(card.write(4, data), kAccessDenied);
  open_sector(1, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.write(5, data), kAccessDenied) << "key A may not write block 5";
  open_sector(1, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.init_value(6, 10), kAccessDenied);
  open_sector(1, KeyType::B, key_b);
  EXPECT_EQ(card.write(5, data), kOk);
  EXPECT_EQ(card.write(4, data), kAccessDenied);
  open_sector(1, KeyType::B, key_b);
  // 10 plus 5 sits in the transfer register until transfer writes 15 back to block 6.
  ASSERT_EQ(card.init_value(6, 10), kOk);
  EXPECT_EQ(card.increment(6, 5), kOk);
  EXPECT_EQ(card.transfer(6), kOk);
  int32_t value = 0;
  EXPECT_EQ(card.read_value(6, &value), kOk);
  EXPECT_EQ(value, 15);
  open_sector(1, KeyType::A, kDefaultKey);
  // Under condition 6, increment needs key B but decrement is allowed to both keys.
  EXPECT_EQ(card.increment(6, 1), kAccessDenied) << "increment needs key B here";
  open_sector(1, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.decrement(6, 1), kOk);
}

// Inconsistent access bytes would lock a real card's sector for good: such a trailer write is
// refused whole, and the sector opens as before.
TEST_F(Card, ATrailerWithInconsistentAccessBytesIsNotWritten) {
  for (const Corruption& c : kCorruptions) {
    // The same flips as the access-bits test, applied to the transport bytes.
    std::array<uint8_t, 3> broken = {0xFF, 0x07, 0x80};
    broken[c.byte] ^= c.bit;
    Block trailer{};
    // 0xFF everywhere else keeps keys A and B at the default key, so only the access bytes can be
    // at fault.
    std::fill(trailer.begin(), trailer.end(), 0xFF);
    std::copy(broken.begin(), broken.end(), trailer.begin() + 6);
    open_sector(1, KeyType::A, kDefaultKey);
    EXPECT_EQ(card.write(7, trailer), kBadArgument) << c.name;
    // open_sector selects again only if the refusal ended the session.
    open_sector(1, KeyType::A, kDefaultKey);
    Block back{};
    ASSERT_EQ(card.read(7, &back), kOk) << c.name;
    EXPECT_EQ(back, (Block{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << c.name;
  }
}

TEST_F(Card, ValueOperationsGoThroughTheTransferRegister) {
  open_sector(1, KeyType::A, kDefaultKey);
  int32_t value = 0;
  // Every refusal here ends the session, hence each open_sector before the next step.
  EXPECT_EQ(card.read_value(4, &value), kBadValueBlock) << "an all-zero block is no value";
  open_sector(1, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.increment(4, 1), kBadValueBlock);
  open_sector(1, KeyType::A, kDefaultKey);
  ASSERT_EQ(card.init_value(4, 100), kOk);
  // The 70 goes to the transfer register only; block 4 keeps 100.
  ASSERT_EQ(card.decrement(4, 30), kOk);
  EXPECT_EQ(card.read_value(4, &value), kOk);
  EXPECT_EQ(value, 100) << "nothing is written before a transfer";
  ASSERT_EQ(card.transfer(5), kOk);
  EXPECT_EQ(card.read_value(5, &value), kOk);
  EXPECT_EQ(value, 70);
  // A second transfer with nothing pending is refused and ends the session.
  EXPECT_EQ(card.transfer(5), kBadArgument) << "the register was used up";
  EXPECT_EQ(card.state(), CardState::Idle);
  open_sector(1, KeyType::A, kDefaultKey);
  // Restore loads block 4's 100 into the register, so transfer copies it to block 6 unchanged.
  ASSERT_EQ(card.restore(4), kOk);
  ASSERT_EQ(card.transfer(6), kOk);
  EXPECT_EQ(card.read_value(6, &value), kOk);
  EXPECT_EQ(value, 100);
  ASSERT_EQ(card.init_value(4, INT32_MAX), kOk);
  // INT32_MAX plus 1 does not fit in int32_t, so the increment is refused rather than wrapped.
  EXPECT_EQ(card.increment(4, 1), kValueOverflow);
}

TEST(Card4K, LayoutOfSmallAndLargeSectors) {
  // Sectors 0..31 have 4 blocks (up to block 127), sectors 32..39 have 16. E.g. block 144 is 32 +
  // (144 - 128) / 16 = sector 33, with trailer 159.
  const CardLayout layout{CardType::Classic4K};
  struct Row {
    // In large sectors the groups are 5 blocks each: 128..132 is group 0, 133..137 group 1,
    // 138..142 group 2, and the trailer 143 is group 3.
    int block, sector, trailer, group;
  } const rows[] = {
      {0, 0, 3, 0},      {3, 0, 3, 3},        {127, 31, 127, 3}, {128, 32, 143, 0},
      {132, 32, 143, 0}, {133, 32, 143, 1},   {137, 32, 143, 1}, {138, 32, 143, 2},
      {142, 32, 143, 2}, {143, 32, 143, 3},   {144, 33, 159, 0}, {255, 39, 255, 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(layout.sector_of(row.block), row.sector) << row.block;
    EXPECT_EQ(layout.trailer_of(row.sector), row.trailer) << row.block;
    EXPECT_EQ(layout.access_group(row.block), row.group) << row.block;
  }
  // 32 × 4 × 16 + 8 × 16 × 16 = 2048 + 2048 = 4096 bytes.
  EXPECT_EQ(layout.sectors(), 40);
  EXPECT_EQ(layout.image_size(), 4096u);
  EXPECT_EQ(card_type_for_size(4096), CardType::Classic4K);
  EXPECT_EQ(card_type_for_size(1024), CardType::Classic1K);
  // Only image sizes of 1024 and 4096 bytes name a card type.
  EXPECT_EQ(card_type_for_size(2048), std::nullopt);
}

class Card4KTest : public Card {
 protected:
  // The constructor runs before the base SetUp, so SetUp's select finds the 4K card.
  Card4KTest() { card = MemoryCard(CardType::Classic4K, kUid); }
};

TEST_F(Card4KTest, AnswersAsA4KCardAndGuardsItsLargeSectors) {
  uint16_t atqa = 0;
  uint32_t uid = 0;
  uint8_t sak = 0;
  // The fixture's select discards the answers, so the card is halted and found again to see its
  // ATQA and SAK.
  ASSERT_EQ(card.halt(), kOk);
  ASSERT_EQ(card.request(true, &atqa), kOk);
  ASSERT_EQ(card.anticollision(&uid), kOk);
  ASSERT_EQ(card.select(uid, &sak), kOk);
  EXPECT_EQ(atqa, 0x0002);
  EXPECT_EQ(sak, 0x18);

  // Sector 33 (blocks 144-159): group 0 (144-148) read-only, group 1 (149-153) free, group 2
  // (154-158) value blocks that only key B may set up, trailer 011.
  const Key key_b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  // Group 0 is read-only, group 1 is free, group 2 holds value blocks that only key B may
  // initialize, and the trailer is 011.
  set_access(33, access_bytes(2, 0, 6, 3), key_b);
  open_sector(33, KeyType::A, kDefaultKey);
  Block data{};
  data.fill(0x5A);
  EXPECT_EQ(card.write(149, data), kOk) << "block 149 is group 1";
  EXPECT_EQ(card.init_value(153, 1), kOk) << "block 153 is group 1";
  // This write is denied and ends the session, so the sector is opened again.
  EXPECT_EQ(card.write(148, data), kAccessDenied) << "block 148 is still group 0";
  open_sector(33, KeyType::A, kDefaultKey);
  EXPECT_EQ(card.init_value(154, 1), kAccessDenied) << "block 154 is group 2";
  open_sector(33, KeyType::B, key_b);
  // 40 minus 15 is transferred to 158, which is in the same group.
  ASSERT_EQ(card.init_value(154, 40), kOk);
  ASSERT_EQ(card.decrement(154, 15), kOk);
  ASSERT_EQ(card.transfer(158), kOk);
  int32_t value = 0;
  ASSERT_EQ(card.read_value(158, &value), kOk);
  EXPECT_EQ(value, 25);
  Block trailer{};
  ASSERT_EQ(card.read(159, &trailer), kOk);
  EXPECT_EQ(trailer[0], 0x00) << "key A never reads back";
  // The access bytes read back as written.
  EXPECT_EQ(trailer[6], access_bytes(2, 0, 6, 3)[0]);
  // The refusal drops the card to IDLE, so it is selected again before the next authentication.
  EXPECT_EQ(card.read(160, &data), kNotAuthenticated) << "sector 34 is another sector";
  select();
  EXPECT_EQ(card.authenticate(39, KeyType::A, &kDefaultKey), kOk);
  EXPECT_EQ(card.read(255, &trailer), kOk);
  // 256 is past the last block, 255, and is refused as an argument.
  EXPECT_EQ(card.read(256, &data), kBadArgument);
}

}  // namespace
}  // namespace qorvsim
