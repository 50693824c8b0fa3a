// The simulated reader's control surface (qorvsim.h): readers of a test's own with the cards it
// made, cards put in and taken out at chosen moments, writes cut by the card leaving, two cards
// in the field, the clock held and moved, and the cards looked at directly afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qorv32.h"
#include "qorvsim.h"

namespace {

using Block = std::array<uint8_t, 16>;

// Used by several tests. Read as a number by uid_value, it is 0x04030201.
const uint8_t kUidA[4] = {0x01, 0x02, 0x03, 0x04};

// A reader attached for one test, detached at its end.
class Attached {
 public:
  // Port 0 asks for a reader of the test's own, numbered from QORVSIM_FIRST_OWN_PORT up.
  Attached() : port_(qorvsim_attach(0)) {}
  ~Attached() {
    // Skipped when attach answered zero or less, which names no reader to detach.
    if (port_ > 0) qorvsim_detach(port_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  int32_t port() const { return port_; }

  // A fresh card made and put into the field.
  int32_t card_in_field(int32_t kilobytes, const uint8_t* uid) {
    const int32_t card = qorvsim_add_memory_card(port_, kilobytes, uid);
    EXPECT_GE(card, 0);
    EXPECT_EQ(qorvsim_schedule(port_, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
    return card;
  }
  // The CPU card made with 1 as its second argument. The update test reads that card's EF 0x0001,
  // which starts "CAR".
  int32_t cpu_card_in_field() {
    const int32_t card = qorvsim_add_cpu_card(port_, 1, nullptr, 0);
    EXPECT_GE(card, 0);
    EXPECT_EQ(qorvsim_schedule(port_, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
    return card;
  }

 private:
  int32_t port_;
};

// Byte 0 is the least significant. For example, 01 02 03 04 gives 0x04030201, the form in which
// qo_card and qo_anticoll answer.
uint32_t uid_value(const uint8_t* uid) {
  return static_cast<uint32_t>(uid[0]) | static_cast<uint32_t>(uid[1]) << 8 |
         static_cast<uint32_t>(uid[2]) << 16 | static_cast<uint32_t>(uid[3]) << 24;
}

// Finds the card and authenticates `sector` with key A FF..FF.
void authenticate(int32_t handle, int32_t sector) {
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, sector, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, sector), 0);
}

// Reads the card through the control surface, with no selection or authentication, so it shows
// what the card itself holds.
Block block_of(int32_t port, int32_t card, int32_t block) {
  Block data{};
  EXPECT_EQ(qorvsim_read_block(port, card, block, data.data()), 0);
  return data;
}

TEST(SimulatorControl, EachAttachedReaderHasItsOwnPortFieldAndCard) {
  Attached first, second;
  ASSERT_GE(first.port(), QORVSIM_FIRST_OWN_PORT);
  ASSERT_GE(second.port(), QORVSIM_FIRST_OWN_PORT);
  ASSERT_NE(first.port(), second.port());
  const uint8_t other_uid[4] = {0xA0, 0xB0, 0xC0, 0xD0};
  first.card_in_field(1, kUidA);
  second.card_in_field(4, other_uid);
  ASSERT_EQ(qo_init(first.port(), 9600), first.port());
  ASSERT_EQ(qo_init(second.port(), 9600), second.port());
  uint32_t uid = 0;
  EXPECT_EQ(qo_card(first.port(), 1, &uid), 0);
  EXPECT_EQ(uid, uid_value(kUidA));
  EXPECT_EQ(qo_card(second.port(), 1, &uid), 0);
  EXPECT_EQ(uid, uid_value(other_uid));
  // A port that is attached cannot be attached again.
  EXPECT_EQ(qorvsim_attach(first.port()), QORVSIM_PORT_TAKEN);
  EXPECT_EQ(qo_exit(first.port()), 0);
  EXPECT_EQ(qo_exit(second.port()), 0);
}

TEST(SimulatorControl, PortsOfTheirOwnExistOnlyWhileAttachedAndNeverComeBack) {
  int32_t port = 0;
  {
    Attached attached;
    port = attached.port();
    ASSERT_EQ(qo_init(port, 9600), port);
    // A second qo_init on a handle already open answers -13.
    EXPECT_EQ(qo_init(port, 9600), -13);
  }
  // After detaching, the own port answers -7 at qo_init, which differs from the -13 of a port that
  // is open.
  EXPECT_EQ(qo_init(port, 9600), -7) << "detached, the port is no port";
  // 12 is the status of a closed handle, as qo_exit gives twice over in the concurrency test.
  EXPECT_EQ(qo_beep(port, 1), 12) << "detaching closed it";
  EXPECT_EQ(qorvsim_attach(port), QORVSIM_BAD_ARGUMENT) << "it names no reader any more";
  EXPECT_EQ(qorvsim_add_memory_card(port, 1, kUidA), QORVSIM_NOT_ATTACHED);
  // However often readers come and go, no port is handed out twice: a program that kept one open
  // finds it closed, whichever test came next.
  std::vector<int32_t> ports = {port};
  // One hundred attach and detach cycles. Each port must differ from the first one and from all
  // those before it.
  for (int i = 0; i < 100; ++i) {
    Attached next;
    ASSERT_GE(next.port(), QORVSIM_FIRST_OWN_PORT);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), next.port()), 0) << next.port();
    ports.push_back(next.port());
  }
  // A port the environment sets up may be attached too, while no program holds it open.
  ASSERT_EQ(qo_init(9, 9600), 9);
  EXPECT_EQ(qorvsim_attach(9), QORVSIM_PORT_TAKEN);
  ASSERT_EQ(qo_exit(9), 0);
  ASSERT_EQ(qorvsim_attach(9), 9);
  ASSERT_EQ(qo_init(9, 9600), 9);
  uint32_t uid = 0;
  // qo_card answers 1 when no card answers. Here the attached reader's field is empty.
  EXPECT_EQ(qo_card(9, 1, &uid), 1) << "the attached reader's field is empty, whatever the environment says";
  EXPECT_EQ(qorvsim_detach(9), 0);
  EXPECT_EQ(qorvsim_attach(9), 9) << "the environment's ports keep their numbers";
  EXPECT_EQ(qorvsim_detach(9), 0);
}

TEST(SimulatorControl, CardsStayInTheFieldAcrossSessionsAndLoseTheirStateAtPowerUp) {
  Attached reader;
  const int32_t card = reader.card_in_field(1, kUidA);
  const int32_t port = reader.port();
  ASSERT_EQ(qo_init(port, 9600), port);
  authenticate(port, 1);
  uint8_t data[512] = "kept by the card";
  ASSERT_EQ(qo_write(port, 5, data), 0);
  ASSERT_EQ(qo_exit(port), 0);
  ASSERT_EQ(qo_init(port, 9600), port);
  uint8_t read[512] = {};
  // A new session starts with the field off, so the card is no longer selected and the read
  // answers 2. The card is still in the field.
  EXPECT_EQ(qo_read(port, 5, read), 2) << "the field went off: no card selected";
  authenticate(port, 1);
  ASSERT_EQ(qo_read(port, 5, read), 0);
  EXPECT_EQ(std::memcmp(read, data, 16), 0);
  // The card itself holds the block, seen directly, not only through the reader.
  EXPECT_EQ(std::memcmp(block_of(port, card, 5).data(), data, 16), 0);
  EXPECT_EQ(qo_exit(port), 0);
}

TEST(SimulatorControl, BlocksWrittenDirectlyAreTheCardsAndKeysInTheTrailerOpenIt) {
  Attached reader;
  const int32_t port = reader.port();
  const int32_t card = reader.card_in_field(4, kUidA);
  // Key A is 01..06, then the access bytes FF 07 80 69, then key B 09..09.
  Block trailer = {1, 2, 3, 4, 5, 6, 0xFF, 0x07, 0x80, 0x69, 9, 9, 9, 9, 9, 9};
  // On a 4K card, sectors 0 to 31 have 4 blocks each, so sector 32 begins at block 128. With 16
  // blocks, its trailer is block 143, and block 130 lies in it.
  ASSERT_EQ(qorvsim_write_block(port, card, 143, trailer.data()), 0) << "sector 32's trailer, the first of 16 blocks";
  const Block data = {'d', 'a', 't', 'a'};
  ASSERT_EQ(qorvsim_write_block(port, card, 130, data.data()), 0);
  // A 4K card has 256 blocks, 0 to 255, so block 256 is refused.
  EXPECT_EQ(qorvsim_write_block(port, card, 256, data.data()), QORVSIM_BAD_ARGUMENT);
  ASSERT_EQ(qo_init(port, 9600), port);
  uint32_t uid = 0;
  ASSERT_EQ(qo_card(port, 1, &uid), 0);
  uint8_t default_key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(qo_load_key(port, 0, 32, default_key), 0);
  // The trailer now holds key A 01..06, so the default key fails with 3.
  EXPECT_EQ(qo_authentication(port, 0, 32), 3);
  uint8_t key[512] = {1, 2, 3, 4, 5, 6};
  // After the failed authentication, the card is found again before trying the right key.
  ASSERT_EQ(qo_card(port, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(port, 0, 32, key), 0);
  ASSERT_EQ(qo_authentication(port, 0, 32), 0);
  uint8_t read[512] = {};
  ASSERT_EQ(qo_read(port, 130, read), 0);
  EXPECT_EQ(std::memcmp(read, data.data(), 16), 0);
  EXPECT_EQ(qo_exit(port), 0);
}

TEST(SimulatorControl, ImagesLoadAsTheEnvironmentsDoAndSaveInTheirForm) {
  Attached reader;
  const int32_t port = reader.port();
  // A comment line, then 64 blocks of 32 hex digits each. Block 0 deliberately has 34 digits so
  // the first load is refused.
  std::string hex = "# a card of the test's\n";
  for (int block = 0; block < 64; ++block) {
    // Every fourth block, 3, 7 and so on, is a sector trailer with the default keys. The rest are
    // zeros.
    hex += block == 0 ? "0A0B0C0D0008040000000000000000000A\n" : block % 4 == 3
        ? "FFFFFFFFFFFFFF078069FFFFFFFFFFFF\n" : "00000000000000000000000000000000\n";
  }
  char error[128] = {};
  EXPECT_EQ(qorvsim_add_memory_card_image(port, reinterpret_cast<const uint8_t*>(hex.data()),
                                          static_cast<int32_t>(hex.size()), error, sizeof error),
            QORVSIM_NOT_AN_IMAGE);
  EXPECT_STREQ(error, "hex text, line 2: 34 hex digits; a block is 32");
  // Cuts block 0 to 32 digits, after which the same text loads.
  hex.replace(hex.find("0A0B0C0D0008040000000000000000000A"), 34, "0A0B0C0D000804000000000000000000");
  const int32_t card = qorvsim_add_memory_card_image(port, reinterpret_cast<const uint8_t*>(hex.data()),
                                                     static_cast<int32_t>(hex.size()), error, sizeof error);
  ASSERT_GE(card, 0);
  const Block data = {0xAB};
  ASSERT_EQ(qorvsim_write_block(port, card, 1, data.data()), 0);
  // With no buffer, card_image answers the length to allocate. The second call fills exactly that
  // many bytes.
  const int32_t length = qorvsim_card_image(port, card, QORVSIM_AS_LOADED, nullptr, 0);
  std::string saved(static_cast<size_t>(length), '\0');
  ASSERT_EQ(qorvsim_card_image(port, card, QORVSIM_AS_LOADED, reinterpret_cast<uint8_t*>(&saved[0]), length),
            length);
  // The text up to the third newline: the comment line kept, block 0 as loaded, and block 1 with
  // the AB written above.
  EXPECT_EQ(saved.substr(0, saved.find('\n', saved.find('\n', saved.find('\n') + 1) + 1) + 1),
            "# a card of the test's\n0A0B0C0D000804000000000000000000\nAB000000000000000000000000000000\n");
  // The raw form is 64 blocks of 16 bytes, which is 1024.
  EXPECT_EQ(qorvsim_card_image(port, card, QORVSIM_RAW, nullptr, 0), 1024);
  // A second card with UID 0A 0B 0C 0D is refused, because the image already made one with it.
  EXPECT_EQ(qorvsim_add_memory_card(port, 1, reinterpret_cast<const uint8_t*>("\x0A\x0B\x0C\x0D")),
            QORVSIM_SAME_UID);
}

// Two cards in the field: the anticollision goes on at the first differing bit (byte 0 first,
// its low bit first) with the card whose bit is 1, as readers do.
TEST(SimulatorControl, AnticollisionChoosesByTheFirstDifferingBitAndHaltLetsTheOtherAnswer) {
  struct Case {
    uint8_t first[4], second[4];
    int chosen;
  } const cases[] = {
      {{0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, 0},
      {{0x02, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00}, 1},  // bit 0 first
      {{0x10, 0x00, 0x00, 0xFF}, {0x10, 0x01, 0x00, 0x00}, 1},  // byte 1 before byte 3
      {{0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x00}, 0},
  };
  for (const Case& c : cases) {
    Attached reader;
    const int32_t port = reader.port();
    reader.card_in_field(1, c.first);
    reader.card_in_field(1, c.second);
    const uint32_t chosen = uid_value(c.chosen == 0 ? c.first : c.second);
    const uint32_t other = uid_value(c.chosen == 0 ? c.second : c.first);
    ASSERT_EQ(qo_init(port, 9600), port);
    uint32_t atqa = 0, uid = 0;
    uint8_t sak = 0;
    ASSERT_EQ(qo_request(port, 0, &atqa), 0);
    ASSERT_EQ(qo_anticoll(port, 0, &uid), 0);
    EXPECT_EQ(uid, chosen) << std::hex << uid_value(c.first) << " / " << uid_value(c.second);
    // Selecting the chosen UID succeeds. Selecting the other answers 1, because the anticollision
    // sent that card back to IDLE.
    ASSERT_EQ(qo_select(port, static_cast<int32_t>(uid), &sak), 0);
    EXPECT_EQ(qo_select(port, static_cast<int32_t>(other), &sak), 1) << "the other went back to IDLE";
    // The chosen card left IDLE too with that select; both are found again, the same one first.
    ASSERT_EQ(qo_card(port, 0, &uid), 0);
    EXPECT_EQ(uid, chosen);
    ASSERT_EQ(qo_halt(port), 0);
    // Request mode 0 finds only cards in IDLE. The halted chosen card stays silent, so the other
    // one answers.
    ASSERT_EQ(qo_card(port, 0, &uid), 0) << "the halted card is silent: the other answers";
    EXPECT_EQ(uid, other);
    ASSERT_EQ(qo_halt(port), 0);
    EXPECT_EQ(qo_card(port, 0, &uid), 1) << "both halted";
    // Mode 1 also wakes halted cards, and the same bit rule picks the chosen card first.
    ASSERT_EQ(qo_card(port, 1, &uid), 0) << "a request for all cards wakes both";
    EXPECT_EQ(uid, chosen);
    EXPECT_EQ(qo_exit(port), 0);
  }
}

TEST(SimulatorControl, ACommandToTheSelectedCardReachesItAloneWithTwoInTheField) {
  Attached reader;
  const int32_t port = reader.port();
  // Byte 0 of kUidA is 01 and of this UID is 00. They differ first at bit 0, where kUidA has the
  // 1, so the first card is chosen.
  const uint8_t second_uid[4] = {0x00, 0x02, 0x03, 0x04};  // bit 0 of byte 0: the first card is chosen
  const int32_t first = reader.card_in_field(1, kUidA);
  const int32_t second = reader.card_in_field(1, second_uid);
  ASSERT_EQ(qo_init(port, 9600), port);
  authenticate(port, 1);
  uint8_t data[512] = "to the first one";
  ASSERT_EQ(qo_write(port, 4, data), 0);
  EXPECT_EQ(std::memcmp(block_of(port, first, 4).data(), data, 16), 0);
  // The second card's block 4 is still all zeros: the write reached the selected card alone.
  EXPECT_EQ(block_of(port, second, 4), Block{});
  EXPECT_EQ(qo_exit(port), 0);
}

TEST(SimulatorControl, CardsComeAndGoNowAfterSoManyCallsAndDuringAGivenCall) {
  Attached reader;
  const int32_t port = reader.port();
  const int32_t card = reader.card_in_field(1, kUidA);
  ASSERT_EQ(qo_init(port, 9600), port);
  uint32_t uid = 0;
  // A take-out with no delay and no function name happens at once.
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(qorvsim_in_field(port, card), 0);
  EXPECT_EQ(qo_card(port, 1, &uid), 1);

  // After the next 2 calls: the second call still sees the card, the third does not.
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
  // After 2 calls: qo_beep is the first and qo_card the second, which still finds the card. The
  // event then fires, so the third call finds none.
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 2, nullptr, 0, 0), 0);
  EXPECT_EQ(qorvsim_pending_events(port), 1);
  EXPECT_EQ(qo_beep(port, 1), 0);
  EXPECT_EQ(qo_card(port, 1, &uid), 0);
  EXPECT_EQ(qorvsim_pending_events(port), 0);
  EXPECT_EQ(qo_card(port, 1, &uid), 1);

  // Put in during the next request: that request finds it.
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_PUT_IN, 0, "qo_request", 0, 0), 0);
  // An event tied to qo_request waits through other calls, qo_card included.
  EXPECT_EQ(qo_card(port, 1, &uid), 1) << "qo_card is not qo_request";
  uint32_t atqa = 0;
  uint8_t sak = 0;
  EXPECT_EQ(qo_request(port, 1, &atqa), 0);
  ASSERT_EQ(qo_anticoll(port, 0, &uid), 0);
  ASSERT_EQ(qo_select(port, static_cast<int32_t>(uid), &sak), 0);
  // Taken out during the next read: that read gets no answer; the calls before it did.
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, "qo_read", 0, 0), 0);
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(qo_load_key(port, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(port, 0, 1), 0);
  uint8_t block[512] = {};
  // The read during which the card leaves gets no answer (1). The key load and authentication
  // before it succeeded.
  EXPECT_EQ(qo_read(port, 4, block), 1);
  EXPECT_EQ(qorvsim_in_field(port, card), 0);
  // Each qo_ call is counted, one that fails included.
  const int64_t calls = qorvsim_calls(port);
  EXPECT_EQ(qo_read(port, 4, block), 1);
  EXPECT_EQ(qorvsim_calls(port), calls + 1);
  EXPECT_EQ(qo_exit(port), 0);
}

// A card taken out during a write: the call gets no answer (1), and the block holds what the
// test chose; the card left, and answers again only once put back and found.
TEST(SimulatorControl, AWriteCutByTheCardLeavingLeavesTheOldTheNewOrATornBlock) {
  const Block old_block = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                           0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  const Block new_block = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                           0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  // Torn after 5 bytes: the first 5 bytes are new and the remaining 11 old.
  Block torn5 = old_block;
  std::copy_n(new_block.begin(), 5, torn5.begin());
  struct Case {
    int32_t outcome, torn_bytes;
    Block left;
  } const cases[] = {
      {QORVSIM_UNWRITTEN, 0, old_block},
      {QORVSIM_WRITTEN, 0, new_block},
      {QORVSIM_TORN, 5, torn5},
  };
  for (const Case& c : cases) {
    Attached reader;
    const int32_t port = reader.port();
    const int32_t card = reader.card_in_field(1, kUidA);
    // Block 6 is set directly, so each case starts from the same old contents.
    ASSERT_EQ(qorvsim_write_block(port, card, 6, old_block.data()), 0);
    ASSERT_EQ(qo_init(port, 9600), port);
    authenticate(port, 1);
    ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, "qo_write", c.outcome, c.torn_bytes), 0);
    uint8_t data[512] = {};
    std::memcpy(data, new_block.data(), 16);
    // Whatever the outcome, the caller sees no answer (1); only the block's contents differ.
    EXPECT_EQ(qo_write(port, 6, data), 1);
    EXPECT_EQ(block_of(port, card, 6), c.left) << "outcome " << c.outcome;
    EXPECT_EQ(qorvsim_in_field(port, card), 0);
    EXPECT_EQ(qo_exit(port), 0);
  }
}

// The same for the value operations: a transfer cut leaves the old value, the new one, or a
// block that is no value block any more; an increment or decrement writes nothing to the card.
TEST(SimulatorControl, ATransferCutLeavesTheValueChosenAndADecrementCutLeavesTheValue) {
  struct Case {
    const char* during;
    int32_t outcome, torn_bytes;
    int32_t value_after;  // -1: the block holds no value
  } const cases[] = {
      {"qo_transfer", QORVSIM_UNWRITTEN, 0, 100}, {"qo_transfer", QORVSIM_WRITTEN, 0, 70},
      {"qo_transfer", QORVSIM_TORN, 2, -1},       {"qo_decrement", 0, 0, 100},
      {"qo_initval", QORVSIM_WRITTEN, 0, 5},      {"qo_initval", QORVSIM_UNWRITTEN, 0, 100},
  };
  for (const Case& c : cases) {
    Attached reader;
    const int32_t port = reader.port();
    const int32_t card = reader.card_in_field(1, kUidA);
    ASSERT_EQ(qo_init(port, 9600), port);
    authenticate(port, 1);
    // Block 5 is made a value block holding 100 before the event is scheduled.
    ASSERT_EQ(qo_initval(port, 5, 100), 0);
    ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, c.during, c.outcome, c.torn_bytes), 0);
    const std::string during = c.during;
    int16_t cut = 0;
    if (during == "qo_initval") {
      cut = qo_initval(port, 5, 5);
    } else if (during == "qo_decrement") {
      cut = qo_decrement(port, 5, 30);
    } else {
      // The decrement itself must succeed, so that only the transfer after it is cut.
      ASSERT_EQ(qo_decrement(port, 5, 30), 0);
      cut = qo_transfer(port, 5);
    }
    EXPECT_EQ(cut, 1) << during;
    // The card left with the cut, so it is put back and authenticated again before the value is
    // read.
    ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
    authenticate(port, 1);
    uint32_t value = 0;
    const int16_t status = qo_readval(port, 5, &value);
    if (c.value_after < 0) {
      // 6 is what qo_readval answers for a block that holds no value.
      EXPECT_EQ(status, 6) << c.during << " torn";
    } else {
      ASSERT_EQ(status, 0) << c.during << " outcome " << c.outcome;
      EXPECT_EQ(static_cast<int32_t>(value), c.value_after) << c.during << " outcome " << c.outcome;
    }
    EXPECT_EQ(qo_exit(port), 0);
  }
}

TEST(SimulatorControl, AnUpdateCutOnTheCpuCardLeavesTheOldOrTheNewContent) {
  // With no outcome given, the update is left unwritten, the same as QORVSIM_UNWRITTEN.
  for (const int32_t outcome : {QORVSIM_NO_OUTCOME_GIVEN, QORVSIM_UNWRITTEN, QORVSIM_WRITTEN}) {
    Attached reader;
    const int32_t port = reader.port();
    const int32_t card = reader.cpu_card_in_field();
    ASSERT_EQ(qo_init(port, 9600), port);
    uint8_t length = 0;
    uint8_t reply[512] = {};
    ASSERT_EQ(qo_cpureset(port, &length, reply), 0);
    // An ISO 7816 SELECT by file identifier (P1 00) of EF 0001, with no response data requested
    // (P2 0C).
    uint8_t select[512] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01};
    ASSERT_EQ(qo_cpuapdu(port, 7, select, &length, reply), 0);
    ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, "qo_cpuapdu", outcome, 0), 0);
    // An UPDATE BINARY at offset 0 with the 3 bytes "NEW".
    uint8_t update[512] = {0x00, 0xD6, 0x00, 0x00, 0x03, 'N', 'E', 'W'};
    EXPECT_EQ(qo_cpuapdu(port, 8, update, &length, reply), 1);
    uint8_t content[64] = {};
    // The file is read directly from the card. Its first 3 bytes are "NEW" only when the update
    // was written, and otherwise the "CAR" it started with.
    ASSERT_EQ(qorvsim_read_file(port, card, 0x0001, content, sizeof content), 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content), 3), outcome == QORVSIM_WRITTEN ? "NEW" : "CAR");
    EXPECT_EQ(qo_cpureset(port, &length, reply), 1) << "the card left";
    EXPECT_EQ(qo_exit(port), 0);
  }
}

TEST(SimulatorControl, ScheduleRefusesOutcomesThatDoNotFitTheCall) {
  Attached reader;
  const int32_t port = reader.port();
  const int32_t memory = qorvsim_add_memory_card(port, 1, kUidA);
  const int32_t cpu = qorvsim_add_cpu_card(port, 1, nullptr, 0);
  struct Case {
    int32_t card, action, after_calls;
    const char* during;
    int32_t outcome, torn_bytes, expected;
  } const cases[] = {
      {memory, QORVSIM_TAKE_OUT, 0, "qo_write", 0, 0, QORVSIM_NO_OUTCOME},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_read", QORVSIM_UNWRITTEN, 0, QORVSIM_NO_OUTCOME},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_decrement", QORVSIM_WRITTEN, 0, QORVSIM_NO_OUTCOME},
      {memory, QORVSIM_PUT_IN, 0, "qo_write", QORVSIM_WRITTEN, 0, QORVSIM_NO_OUTCOME},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_cpuapdu", QORVSIM_WRITTEN, 0, QORVSIM_NO_OUTCOME},
      {cpu, QORVSIM_TAKE_OUT, 0, "qo_write", QORVSIM_WRITTEN, 0, QORVSIM_NO_OUTCOME},
      {cpu, QORVSIM_TAKE_OUT, 0, "qo_cpuapdu", QORVSIM_TORN, 3, QORVSIM_NO_OUTCOME},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_write", QORVSIM_TORN, 0, QORVSIM_BAD_ARGUMENT},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_write", QORVSIM_TORN, 16, QORVSIM_BAD_ARGUMENT},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_write", QORVSIM_WRITTEN, 4, QORVSIM_BAD_ARGUMENT},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_writes", QORVSIM_WRITTEN, 0, QORVSIM_BAD_ARGUMENT},
      {memory, QORVSIM_TAKE_OUT, 2, "qo_read", 0, 0, QORVSIM_BAD_ARGUMENT},
      {memory, QORVSIM_TAKE_OUT, -1, nullptr, 0, 0, QORVSIM_BAD_ARGUMENT},
      {memory, 2, 0, nullptr, 0, 0, QORVSIM_BAD_ARGUMENT},
      {7, QORVSIM_TAKE_OUT, 0, nullptr, 0, 0, QORVSIM_NO_SUCH_CARD},
      {memory, QORVSIM_TAKE_OUT, 0, "qo_write", QORVSIM_TORN, 15, 0},
      {cpu, QORVSIM_TAKE_OUT, 0, "qo_cpuapdusource", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorvsim_schedule(port, c.card, c.action, c.after_calls, c.during, c.outcome, c.torn_bytes), c.expected)
        << (c.during ? c.during : "now") << " outcome " << c.outcome << " torn " << c.torn_bytes;
  }
  // The torn write and the qo_cpuapdusource take-out are the only two accepted.
  EXPECT_EQ(qorvsim_pending_events(port), 2) << "only the events accepted wait";
  const int32_t second_cpu = qorvsim_add_cpu_card(port, 0, nullptr, 0);
  ASSERT_EQ(qorvsim_schedule(port, cpu, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
  // The field takes one CPU card at a time. With `cpu` in, putting another in now is refused.
  EXPECT_EQ(qorvsim_schedule(port, second_cpu, QORVSIM_PUT_IN, 0, nullptr, 0, 0), QORVSIM_SLOT_TAKEN);
  // Scheduled after 1 call, the put-in is accepted. At qo_init the second CPU card takes the slot
  // and the first is out.
  ASSERT_EQ(qorvsim_schedule(port, second_cpu, QORVSIM_PUT_IN, 1, nullptr, 0, 0), 0);
  EXPECT_EQ(qo_init(port, 9600), port);
  EXPECT_EQ(qorvsim_in_field(port, second_cpu), 1) << "a CPU card put in at a chosen moment takes the slot";
  EXPECT_EQ(qorvsim_in_field(port, cpu), 0);
  EXPECT_EQ(qo_exit(port), 0);
}

TEST(SimulatorControl, ACpuCardOfTheTestsOwnAnswersWithItsFilesAndHistoricalBytes) {
  Attached reader;
  const int32_t port = reader.port();
  const uint8_t historical[] = {'P', 'U', 'R', 'S', 'E'};
  // A CPU card made with 0 and its own historical bytes. Its files are added below.
  const int32_t card = qorvsim_add_cpu_card(port, 0, historical, sizeof historical);
  ASSERT_GE(card, 0);
  const uint8_t name[] = {0xA0, 0x00, 0x00, 0x01, 0x23};
  const uint8_t balance[] = {0x00, 0x00, 0x27, 0x10};
  // A DF 0x5000 under the MF named A0 00 00 01 23, then under it EF 0x5001 with short identifier 2
  // holding 00 00 27 10.
  ASSERT_EQ(qorvsim_add_cpu_file(port, card, 0x5000, 0x3F00, 1, 0, name, sizeof name, nullptr, 0), 0);
  ASSERT_EQ(qorvsim_add_cpu_file(port, card, 0x5001, 0x5000, 0, 2, nullptr, 0, balance, sizeof balance), 0);
  struct Refused {
    int32_t id, parent, dedicated, short_id;
    int32_t expected;
  } const refused[] = {
      {0x5001, 0x5000, 0, 3, QORVSIM_BAD_FILE},   // identifier in use
      {0x5002, 0x5001, 0, 3, QORVSIM_BAD_FILE},   // an EF as parent
      {0x5002, 0x5000, 0, 2, QORVSIM_BAD_FILE},   // short identifier in use in that DF
      {0x5002, 0x4000, 0, 3, QORVSIM_BAD_FILE},   // no such DF
      {0x3F00, 0x3F00, 1, 0, QORVSIM_BAD_FILE},   // the MF is there already
      {0x5002, 0x5000, 0, 31, QORVSIM_BAD_ARGUMENT},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(qorvsim_add_cpu_file(port, card, r.id, r.parent, r.dedicated, r.short_id, nullptr, 0, nullptr, 0),
              r.expected)
        << std::hex << r.id;
  }
  ASSERT_EQ(qorvsim_schedule(port, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0), 0);
  ASSERT_EQ(qo_init(port, 9600), port);
  uint8_t length = 0;
  uint8_t reply[512] = {};
  ASSERT_EQ(qo_cpureset(port, &length, reply), 0);
  // 4 bytes before the historical bytes, the 5 of them, and 1 after, 10 in all.
  ASSERT_EQ(length, 4 + 5 + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 4), 5), "PURSE");
  // A SELECT by DF name (P1 04) of the 5-byte name given to DF 0x5000.
  uint8_t select[512] = {0x00, 0xA4, 0x04, 0x0C, 0x05, 0xA0, 0x00, 0x00, 0x01, 0x23};
  ASSERT_EQ(qo_cpuapdu(port, 10, select, &length, reply), 0);
  // Just the status word, starting 90.
  ASSERT_EQ(length, 2);
  EXPECT_EQ(reply[0], 0x90);
  // P1 0x82 has the high bit set, which names the EF by short identifier in the low 5 bits, here
  // 2. The reply is 4 data bytes and the 2-byte status word, 6 in all.
  uint8_t read[512] = {0x00, 0xB0, 0x82, 0x00, 0x04};  // short identifier 2
  ASSERT_EQ(qo_cpuapdu(port, 5, read, &length, reply), 0);
  ASSERT_EQ(length, 6);
  EXPECT_EQ(std::memcmp(reply, balance, 4), 0);
  EXPECT_EQ(qo_exit(port), 0);
}

TEST(SimulatorControl, TheClockHeldStandsStillUntilMovedAndTheProgramMayStillSetIt) {
  Attached reader;
  const int32_t port = reader.port();
  // 2030-06-15 12:00:00 is 11123 days and 12 hours after 2000-01-01.
  const int64_t noon = 11123LL * 86400 + 12 * 3600;
  // The last argument 1 holds the clock, so it stands still until moved.
  ASSERT_EQ(qorvsim_set_clock(port, noon, 1), 0);
  ASSERT_EQ(qo_init(port, 9600), port);
  uint8_t time[512] = {};
  ASSERT_EQ(qo_gettimehex(port, time), 0);
  // Year minus 2000, month, day, hour, minute, second, then weekday 6.
  EXPECT_EQ(std::vector<uint8_t>(time, time + 7), (std::vector<uint8_t>{30, 6, 15, 12, 0, 0, 6}));
  // 90 seconds moves noon to 12:01:30.
  ASSERT_EQ(qorvsim_advance_clock(port, 90), 0);
  ASSERT_EQ(qo_gettimehex(port, time), 0);
  EXPECT_EQ(std::vector<uint8_t>(time, time + 7), (std::vector<uint8_t>{30, 6, 15, 12, 1, 30, 6}));
  uint8_t set[512] = {0x31, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
  ASSERT_EQ(qo_settime(port, set), 0);
  // 2031-01-01 is 31 × 365 + 8 leap days = 11323 days after 2000-01-01, so 2031-01-02 is day
  // 11324. The program's setting keeps the clock held.
  EXPECT_EQ(qorvsim_clock(port), 11324LL * 86400 + 3 * 3600 + 4 * 60 + 5) << "2031-01-02 03:04:05, held";
  // A negative setting is refused.
  EXPECT_EQ(qorvsim_set_clock(port, -1, 1), QORVSIM_BAD_ARGUMENT);
  EXPECT_EQ(qo_exit(port), 0);
}

// Moved back before 2000-01-01, the clock reads the end of 2099, as qo_gettime shows it; the
// reading is never negative, so it cannot be taken for one of the control surface's statuses.
TEST(SimulatorControl, TheClockMovedBackBefore2000ReadsTheEndOf2099) {
  Attached reader;
  const int32_t port = reader.port();
  // 100 × 365 days plus 25 leap days from 2000 to 2096 gives 36525.
  const int64_t century = 36525LL * 86400;  // 2000-01-01 to 2100-01-01
  ASSERT_EQ(qo_init(port, 9600), port);
  const int64_t backs[] = {1, 2, 10, 86400, century};
  for (const int64_t back : backs) {
    ASSERT_EQ(qorvsim_set_clock(port, 0, 1), 0);
    ASSERT_EQ(qorvsim_advance_clock(port, -back), 0);
    // Worked through: 1 s back reads century - 1, the last second of 2099. A whole century back
    // reads (century - 0) % century, which is 0.
    const int64_t reading = (century - back % century) % century;
    EXPECT_EQ(qorvsim_clock(port), reading) << back << " s back";
    uint8_t time[512] = {};
    ASSERT_EQ(qo_gettimehex(port, time), 0);
    // One second before 2000 reads 99-12-31 23:59:59 with weekday 4.
    if (back == 1) EXPECT_EQ(std::vector<uint8_t>(time, time + 7), (std::vector<uint8_t>{99, 12, 31, 23, 59, 59, 4}));
  }
  // Moving the clock forward wraps the same way: one second past the end of 2099 reads 0.
  ASSERT_EQ(qorvsim_set_clock(port, century - 1, 1), 0);
  ASSERT_EQ(qorvsim_advance_clock(port, 1), 0);
  EXPECT_EQ(qorvsim_clock(port), 0) << "2100 reads 2000";
  EXPECT_EQ(qo_exit(port), 0);
}

}  // namespace
