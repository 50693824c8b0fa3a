// The reader library over PC/SC against scripted readers (scripted_readers.h): the statuses
// PC/SC Part 3's status words become, answers that are no response, replies as long as a reader
// gives, transactions, the value commands' two forms, and UIDs longer than 4 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scripted_readers.h"
#include "qorv32.h"

namespace {

using fake_pcsc::Answer;
using fake_pcsc::Bytes;

const Bytes kStorageAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                           0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
const Bytes kCpuAtr = {0x3B, 0x80, 0x80, 0x01, 0x01};
uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A contactless reader answering the storage-card commands as a reader with a card in session
// does, unless a test gives an instruction another answer; and a contact reader with a CPU card.
class PcscReader : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_pcsc::reset();
    memory_ = &fake_pcsc::add_reader("Fake Contactless Reader 00 00", kStorageAtr);
    memory_->answer = [this](const Bytes& command) { return storage_answer(command); };
    cpu_ = &fake_pcsc::add_reader("Fake Contact Reader 00 01", kCpuAtr);
    cpu_->answer = [this](const Bytes& command) { return cpu_answer(command); };
    handle_ = qo_init(1, 9600);
    ASSERT_EQ(handle_, 1);
  }

  // Whatever a test did, the library used PC/SC as a real service allows it, and closing the
  // reader left nothing of the service's open.
  void TearDown() override {
    qo_exit(handle_);
    EXPECT_EQ(fake_pcsc::problems(), std::vector<std::string>{});
    EXPECT_EQ(fake_pcsc::open_contexts(), 0);
    EXPECT_EQ(fake_pcsc::open_cards(), 0);
    EXPECT_EQ(fake_pcsc::allocations(), 0);
  }

  Answer storage_answer(const Bytes& command) {
    const auto scripted = by_instruction_.find(command[1]);
    if (scripted != by_instruction_.end()) return scripted->second(command);
    switch (command[1]) {
      case 0xCA:
        return fake_pcsc::data_and_sw(uid_, 0x9000);
      case 0xB0:
        return fake_pcsc::data_and_sw(Bytes(16, 0x5A), 0x9000);
      case 0xB1:
        return fake_pcsc::data_and_sw({0x00, 0x00, 0x00, 0x64}, 0x9000);
      case 0xC2:
        return fake_pcsc::data_and_sw({0xC0, 0x03, 0x00, 0x90, 0x00}, 0x9000);
      case 0x82:
      case 0x86:
      case 0xD6:
      case 0xD7:
        return fake_pcsc::sw(0x9000);
      default:
        return fake_pcsc::sw(0x6D00);
    }
  }

  Answer cpu_answer(const Bytes&) { return cpu_reply_; }

  // The reader answers instruction `ins` with `answer`.
  void answers(uint8_t ins, Answer answer) {
    by_instruction_[ins] = [answer](const Bytes&) { return answer; };
  }

  // The card found, selected, and sector 1 (blocks 4 to 7) authenticated with key A. A card
  // still in session answers no request (1), and the next request finds it.
  void authenticated() {
    uint32_t uid = 0;
    ASSERT_EQ(qo_load_key(handle_, 0, 1, kKey), 0);
    if (qo_card(handle_, 0, &uid) != 0) {
      ASSERT_EQ(qo_card(handle_, 0, &uid), 0);
    }
    ASSERT_EQ(qo_authentication(handle_, 0, 1), 0);
  }

  // The commands the memory card's reader received, from the `from`-th on.
  std::vector<Bytes> sent(size_t from = 0) const {
    std::vector<Bytes> commands;
    for (size_t i = from; i < memory_->commands.size(); ++i) commands.push_back(memory_->commands[i].bytes);
    return commands;
  }

  fake_pcsc::Reader* memory_ = nullptr;
  fake_pcsc::Reader* cpu_ = nullptr;
  std::map<uint8_t, std::function<Answer(const Bytes&)>> by_instruction_;
  Bytes uid_ = {0xC2, 0x5A, 0x19, 0x7E};
  Answer cpu_reply_ = fake_pcsc::sw(0x9000);
  int32_t handle_ = 0;
};

// What a program calls, for the status word a reader gives one command of it.
enum class Call { Authenticate, Read, Write, ReadValue, InitValue, Increment, Find };

struct WordCase {
  uint8_t ins;
  uint16_t word;
  Call call;
  int16_t status;
};

// PC/SC Part 3's status words (and Amendment 1's in C0 03), each as the simulated reader's status
// for the same situation: the table of the library and the README, row by row where it matters.
const WordCase kWordCases[] = {
    {0x82, 0x6300, Call::Authenticate, 3},  {0x82, 0x6383, Call::Authenticate, 15},
    {0x82, 0x6385, Call::Authenticate, 15}, {0x82, 0x6388, Call::Authenticate, 15},
    {0x82, 0x6389, Call::Authenticate, 15}, {0x86, 0x6300, Call::Authenticate, 3},
    {0x86, 0x6982, Call::Authenticate, 3},  {0x86, 0x6983, Call::Authenticate, 3},
    {0x86, 0x6984, Call::Authenticate, 3},  {0x86, 0x6986, Call::Authenticate, 15},
    {0x86, 0x6988, Call::Authenticate, 15}, {0xB0, 0x6982, Call::Read, 4},
    {0xB0, 0x6300, Call::Read, 5},          {0xB0, 0x6B00, Call::Read, 7},
    {0xB0, 0x6A82, Call::Read, 7},          {0xB0, 0x6281, Call::Read, 16},
    {0xB0, 0x6282, Call::Read, 16},         {0xB0, 0x6F00, Call::Read, 1},
    {0xB0, 0x6986, Call::Read, 2},          {0xB0, 0x6A81, Call::Read, 15},
    {0xB0, 0x6C10, Call::Read, 16},         {0xB0, 0x6999, Call::Read, 16},
    {0xD6, 0x6982, Call::Write, 4},         {0xD6, 0x6300, Call::Write, 5},
    {0xD6, 0x6581, Call::Write, 16},        {0xD6, 0x6700, Call::Write, 16},
    {0xB1, 0x6300, Call::ReadValue, 6},     {0xB1, 0x6981, Call::ReadValue, 6},
    {0xB1, 0x6982, Call::ReadValue, 4},     {0xD7, 0x6300, Call::InitValue, 5},
    {0xD7, 0x6A80, Call::InitValue, 7},     {0xC2, 0x6982, Call::Increment, 4},
    {0xC2, 0x6300, Call::Increment, 5},     {0xC2, 0x6981, Call::Increment, 6},
    {0xC2, 0x6401, Call::Increment, 1},     {0xCA, 0x6300, Call::Find, 1},
};

TEST_F(PcscReader, EachPart3StatusWordIsTheSimulatedReadersStatusForTheSameSituation) {
  for (const WordCase& row : kWordCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "FF " << int{row.ins} << " answered " << row.word);
    by_instruction_.clear();
    qo_exit(handle_);
    ASSERT_EQ(qo_init(1, 9600), handle_);
    if (row.call != Call::Find && row.call != Call::Authenticate) authenticated();
    if (row.ins == 0xC2) {  // Amendment 1's answer: the error status, then the card's status word
      const uint16_t word = row.word;
      answers(0xC2, fake_pcsc::data_and_sw({0xC0, 0x03, 0x01, static_cast<uint8_t>(word >> 8),
                                            static_cast<uint8_t>(word)}, word));
    } else {
      answers(row.ins, fake_pcsc::sw(row.word));
    }
    uint32_t value = 0;
    uint8_t block[512] = {};
    int16_t status = -99;
    switch (row.call) {
      case Call::Authenticate:
        ASSERT_EQ(qo_load_key(handle_, 0, 1, kKey), 0);
        ASSERT_EQ(qo_card(handle_, 0, &value), 0);
        status = qo_authentication(handle_, 0, 1);
        break;
      case Call::Read:
        status = qo_read(handle_, 5, block);
        break;
      case Call::Write:
        status = qo_write(handle_, 5, block);
        break;
      case Call::ReadValue:
        status = qo_readval(handle_, 5, &value);
        break;
      case Call::InitValue:
        status = qo_initval(handle_, 5, 100);
        break;
      case Call::Increment:
        ASSERT_EQ(qo_increment(handle_, 5, 1), 0);
        status = qo_transfer(handle_, 5);
        break;
      case Call::Find:
        status = qo_card(handle_, 0, &value);
        break;
    }
    EXPECT_EQ(status, row.status);
  }
}

TEST_F(PcscReader, ACardRefusalEndsItsSessionAndAReaderRefusalDoesNot) {
  authenticated();
  uint8_t block[512] = {};
  answers(0xB0, fake_pcsc::sw(0x6A81));
  EXPECT_EQ(qo_read(handle_, 5, block), 15);
  by_instruction_.clear();
  EXPECT_EQ(qo_read(handle_, 5, block), 0) << "the card is still authenticated";
  answers(0xB0, fake_pcsc::sw(0x6982));
  EXPECT_EQ(qo_read(handle_, 5, block), 4);
  const size_t before = memory_->commands.size();
  EXPECT_EQ(qo_read(handle_, 5, block), 2) << "the card left its session, as the simulated card does";
  EXPECT_EQ(memory_->commands.size(), before) << "and the reader was not asked";
}

// A trailer whose access bytes disagree with their inverted copies would lock its sector on a
// card for good: it is refused with 7, as the simulated reader refuses it, before anything is
// sent, and the card's session goes on. Consistent bytes (public examples among them, and
// conditions that freeze a sector, which only the Java API guards) and a data block's bytes go.
TEST_F(PcscReader, ATrailerThatWouldLockItsSectorNeverReachesTheCard) {
  struct TrailerCase {
    const char* what;
    bool four_k;
    int sector;
    int block;
    Bytes access;
    int16_t status;
  };
  const TrailerCase cases[] = {
      {"the transport configuration", false, 1, 7, {0xFF, 0x07, 0x80}, 0},
      {"key B writes the access bytes", false, 1, 7, {0x7F, 0x07, 0x88}, 0},
      {"values recharged with key B", false, 1, 7, {0x08, 0x77, 0x8F}, 0},
      {"every group 111, the sector frozen", false, 1, 7, {0x00, 0xF0, 0xFF}, 0},
      {"one bit of byte 8 flipped", false, 1, 7, {0xFF, 0x07, 0x81}, 7},
      {"byte 6 not the inverse of bytes 7 and 8", false, 1, 7, {0x00, 0x07, 0x80}, 7},
      {"all zeros", false, 1, 7, {0x00, 0x00, 0x00}, 7},
      {"a data block holds any bytes", false, 1, 6, {0x00, 0x00, 0x00}, 0},
      {"4K: the trailer of a 16-block sector", true, 32, 143, {0xFF, 0x07, 0x81}, 7},
      {"4K: a data block of that sector", true, 32, 142, {0xFF, 0x07, 0x81}, 0},
      {"4K: block 131, a trailer's place in a 4-block sector", true, 32, 131, {0x00, 0x00, 0x00}, 0},
  };
  for (const TrailerCase& c : cases) {
    SCOPED_TRACE(c.what);
    qo_exit(handle_);
    memory_->atr[14] = c.four_k ? 0x02 : 0x01;  // the card name in the storage-card ATR: 4K or 1K
    ASSERT_EQ(qo_init(1, 9600), handle_);
    uint32_t uid = 0;
    ASSERT_EQ(qo_load_key(handle_, 0, c.sector, kKey), 0);
    ASSERT_EQ(qo_card(handle_, 0, &uid), 0);
    ASSERT_EQ(qo_authentication(handle_, 0, c.sector), 0);
    uint8_t block[512] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    std::copy(c.access.begin(), c.access.end(), block + 6);
    block[9] = 0x69;
    const size_t before = memory_->commands.size();
    EXPECT_EQ(qo_write(handle_, c.block, block), c.status);
    if (c.status == 0) {
      Bytes expected = {0xFF, 0xD6, 0x00, static_cast<uint8_t>(c.block), 0x10};
      expected.insert(expected.end(), block, block + 16);
      EXPECT_EQ(sent(before), std::vector<Bytes>{expected});
    } else {
      EXPECT_EQ(sent(before), std::vector<Bytes>{}) << "nothing reached the card";
      EXPECT_EQ(qo_read(handle_, c.block - 1, block), 0) << "and its session goes on";
    }
  }
}

TEST_F(PcscReader, AUidLongerThanFourBytesIsCascadeLevelOne) {
  struct UidCase {
    Bytes uid;
    int16_t status;
    uint32_t serial;
  };
  const UidCase cases[] = {
      {{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0, 0x22110488},  // 88 04 11 22, byte 0 lowest
      {{0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 0, 0x22110888},
      {{0xC2, 0x5A, 0x19, 0x7E}, 0, 0x7E195AC2},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, 16, 0},  // no UID size of ISO/IEC 14443-3
      {{0x01, 0x02}, 16, 0},
  };
  for (const UidCase& c : cases) {
    SCOPED_TRACE(c.uid.size());
    uid_ = c.uid;
    qo_exit(handle_);
    ASSERT_EQ(qo_init(1, 9600), handle_);
    uint32_t serial = 0;
    EXPECT_EQ(qo_card(handle_, 0, &serial), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(serial, c.serial);
    ASSERT_EQ(qo_load_key(handle_, 0, 1, kKey), 0);
    EXPECT_EQ(qo_authentication(handle_, 0, 1), 0) << "the card is selected by that serial";
  }
}

Answer failure(LONG result) {
  Answer answer;
  answer.result = result;
  return answer;
}

TEST_F(PcscReader, AKeyIsLoadedAndUsedInOneTransactionAndSoIsAValueChange) {
  authenticated();
  ASSERT_EQ(memory_->commands.size(), 3u);  // FF CA, FF 82, FF 86
  EXPECT_FALSE(memory_->commands[0].in_transaction);
  EXPECT_EQ(memory_->commands[1].bytes[1], 0x82);
  EXPECT_TRUE(memory_->commands[1].in_transaction);
  EXPECT_EQ(memory_->commands[2].bytes[1], 0x86);
  EXPECT_TRUE(memory_->commands[2].in_transaction);
  EXPECT_EQ(fake_pcsc::open_transactions(), 0) << "and the transaction ended";

  answers(0xC2, fake_pcsc::sw(0x6D00));  // not taken: the transfer tries the other form too
  ASSERT_EQ(qo_decrement(handle_, 5, 1), 0);
  ASSERT_EQ(qo_transfer(handle_, 5), 0);
  const std::vector<fake_pcsc::Command>& commands = memory_->commands;
  ASSERT_EQ(commands.size(), 6u);  // FF B1, FF C2, FF D7
  EXPECT_FALSE(commands[3].in_transaction);
  EXPECT_TRUE(commands[4].in_transaction && commands[5].in_transaction);
  EXPECT_EQ(fake_pcsc::open_transactions(), 0);

  // A command that fails inside the transaction ends it before waiting to see whether the card
  // left: other programs are not held off the reader for that wait.
  authenticated();
  answers(0x86, failure(SCARD_F_COMM_ERROR));
  memory_->card_leaves_on_wait = true;
  EXPECT_EQ(qo_authentication(handle_, 0, 1), 1) << "the card was found gone";
  EXPECT_EQ(fake_pcsc::problems(), std::vector<std::string>{}) << "no wait for a change inside the transaction";
  EXPECT_EQ(fake_pcsc::open_transactions(), 0);
  memory_->card_present = true;
  memory_->card_leaves_on_wait = false;
  by_instruction_.erase(0x86);

  authenticated();
  memory_->begin_transaction_result = SCARD_W_REMOVED_CARD;
  EXPECT_EQ(qo_authentication(handle_, 0, 1), 1) << "a transaction the card left before it began";
  EXPECT_EQ(qo_authentication(handle_, 0, 1), 2) << "which ended the card's session";
}

TEST_F(PcscReader, IncrementAndDecrementTakeAmendment1sFormWhereTheReaderTakesIt) {
  authenticated();
  ASSERT_EQ(qo_increment(handle_, 5, 0x01020304), 0);
  ASSERT_EQ(qo_transfer(handle_, 5), 0);
  EXPECT_EQ(sent().back(), (Bytes{0xFF, 0xC2, 0x00, 0x03, 0x0B, 0xA0, 0x09, 0x80, 0x01, 0x05, 0x81, 0x04, 0x04,
                                  0x03, 0x02, 0x01, 0x00}));
  ASSERT_EQ(qo_decrement(handle_, 5, 5), 0);
  ASSERT_EQ(qo_transfer(handle_, 5), 0);
  EXPECT_EQ(sent().back()[5], 0xA1);

  // The card's own refusal, in the error status, is the card's; the answer before it is 9000.
  answers(0xC2, fake_pcsc::data_and_sw({0xC0, 0x03, 0x01, 0x63, 0x00}, 0x9000));
  ASSERT_EQ(qo_increment(handle_, 5, 1), 0);
  EXPECT_EQ(qo_transfer(handle_, 5), 5);
}

TEST_F(PcscReader, AReaderWithoutAmendment1GetsTheCommonFormLearnedOncePerConnection) {
  answers(0xC2, fake_pcsc::sw(0x6A81));
  authenticated();
  for (int round = 0; round < 2; ++round) {
    const size_t before = memory_->commands.size();
    ASSERT_EQ(qo_increment(handle_, 5, 0x20), 0);
    ASSERT_EQ(qo_transfer(handle_, 5), 0);
    const std::vector<Bytes> commands = sent(before);
    EXPECT_EQ(commands.back(), (Bytes{0xFF, 0xD7, 0x00, 0x05, 0x05, 0x01, 0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(commands.size(), round == 0 ? 3u : 2u) << "FF C2 is tried on the connection's first change only";
  }
  qo_exit(handle_);
  ASSERT_EQ(qo_init(1, 9600), handle_);
  authenticated();
  const size_t before = memory_->commands.size();
  ASSERT_EQ(qo_increment(handle_, 5, 1), 0);
  ASSERT_EQ(qo_transfer(handle_, 5), 0);
  EXPECT_EQ(sent(before).size(), 3u) << "a new connection asks again";
}

TEST_F(PcscReader, AReaderWithPart3AloneReadsAndWritesValuesAsBlocks) {
  answers(0xB1, fake_pcsc::sw(0x6D00));
  answers(0xD7, fake_pcsc::sw(0x6D00));
  const Bytes value_block = {0x64, 0x00, 0x00, 0x00, 0x9B, 0xFF, 0xFF, 0xFF,
                             0x64, 0x00, 0x00, 0x00, 0x05, 0xFA, 0x05, 0xFA};  // 100 in block 5
  answers(0xB0, fake_pcsc::data_and_sw(value_block, 0x9000));
  authenticated();
  uint32_t value = 0;
  EXPECT_EQ(qo_readval(handle_, 5, &value), 0);
  EXPECT_EQ(value, 100u);
  ASSERT_EQ(qo_initval(handle_, 5, 100), 0);
  EXPECT_EQ(sent().back(), (Bytes{0xFF, 0xD6, 0x00, 0x05, 0x10, 0x64, 0x00, 0x00, 0x00, 0x9B, 0xFF, 0xFF, 0xFF,
                                  0x64, 0x00, 0x00, 0x00, 0x05, 0xFA, 0x05, 0xFA}));
  ASSERT_EQ(qo_decrement(handle_, 5, 1), 0);
  EXPECT_EQ(qo_transfer(handle_, 5), 0);
  EXPECT_EQ(sent().back()[1], 0xC2);
  ASSERT_EQ(qo_restore(handle_, 5), 0);
  EXPECT_EQ(qo_transfer(handle_, 6), 15) << "PC/SC Part 3 has no copy of a value block";

  authenticated();
  Bytes broken = value_block;
  broken[4] = 0;  // the inverse no longer matches
  answers(0xB0, fake_pcsc::data_and_sw(broken, 0x9000));
  EXPECT_EQ(qo_readval(handle_, 5, &value), 6);
}

// The CPU card's exchange, for each way a reader can answer.
struct ReplyCase {
  const char* what;
  Answer answer;
  bool card_leaves;
  int16_t status;
  size_t length;
};

Answer bytes_answer(size_t count) {
  Answer answer;
  answer.bytes.assign(count, 0x42);
  return answer;
}

TEST_F(PcscReader, AnExchangeIsJudgedOnTheWholeReplyAndNoResponseIsNeverSuccess) {
  const ReplyCase cases[] = {
      {"a status word", fake_pcsc::sw(0x9000), false, 0, 2},
      {"the longest reply", bytes_answer(255), false, 0, 255},
      {"one byte too long", bytes_answer(256), false, 17, 0},
      {"an extended-length reply of 300 bytes", bytes_answer(302), false, 17, 0},
      {"the longest extended-length reply", bytes_answer(65538), false, 17, 0},
      {"no bytes, the card still there", bytes_answer(0), false, 16, 0},
      {"no bytes, the card gone", bytes_answer(0), true, 1, 0},
      {"one byte, the card still there", bytes_answer(1), false, 16, 0},
      {"not transacted, the card gone", failure(SCARD_E_NOT_TRANSACTED), true, 1, 0},
      {"not transacted, the card still there", failure(SCARD_E_NOT_TRANSACTED), false, 16, 0},
      {"removed", failure(SCARD_W_REMOVED_CARD), false, 1, 0},
      {"a parameter refused, which says nothing of the card", failure(SCARD_E_INVALID_PARAMETER), true, 16, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    cpu_->card_present = true;
    cpu_->card_leaves_on_wait = c.card_leaves;
    cpu_reply_ = fake_pcsc::sw(0x9000);
    uint8_t length = 0;
    uint8_t reply[512] = {};
    ASSERT_EQ(qo_cpureset(handle_, &length, reply), 0);
    cpu_reply_ = c.answer;
    uint8_t command[512] = {0x00, 0xB0, 0x00, 0x00, 0x00};
    length = 0;
    std::fill(reply, reply + sizeof reply, 0xEE);
    EXPECT_EQ(qo_cpuapdu(handle_, 5, command, &length, reply), c.status);
    EXPECT_EQ(length, c.status == 0 ? c.length : 0u);
    EXPECT_EQ(reply[c.status == 0 ? c.length : 0], 0xEE) << "nothing written beyond the reply";
  }
}

}  // namespace
