// The simulated reader's EEPROM: every range that fits is written and read, up to its last byte,
// and a range that does not fit is refused with nothing written.
#include <gtest/gtest.h>

#include <vector>

#include "qorv32.h"
#include "status.h"

namespace qorvsim {
namespace {

// The port number only has to match between each qo_init, call and qo_exit below; the EEPROM size
// sets where a range stops fitting.
constexpr int32_t kPort = 15;
constexpr int32_t kEepromSize = 1024;

// Reads the EEPROM in two 512-byte reads at 0 and 512, because the cases below show that 512 bytes
// is the most one call accepts ({0, 513} is refused).
std::vector<uint8_t> whole_eeprom() {
  std::vector<uint8_t> bytes(kEepromSize);
  uint8_t half[512];
  for (int32_t start = 0; start < kEepromSize; start += 512) {
    EXPECT_EQ(qo_srd_eeprom(kPort, start, 512, half), kOk);
    std::copy(half, half + 512, bytes.begin() + start);
  }
  return bytes;
}

TEST(SimulatorEeprom, EveryRangeThatFitsUpToTheLastByteAndNoOther) {
  struct Case {
    int32_t address, count;
    Status expected;
  } const cases[] = {
      {0, 1, kOk},         {0, 512, kOk},        {512, 512, kOk},      {1020, 4, kOk},
      {1023, 1, kOk},      {1021, 4, kOutOfRange}, {1023, 2, kOutOfRange}, {1024, 1, kOutOfRange},
      {513, 512, kOutOfRange}, {0, 513, kOutOfRange}, {-1, 1, kOutOfRange},  {0, -1, kOutOfRange},
  };
  // Each case gets a fresh qo_init and a snapshot taken after it, so the expected image is built
  // from what this init left and not from a guess about erased contents.
  for (const Case& c : cases) {
    ASSERT_EQ(qo_init(kPort, 9600), kPort);
    const std::vector<uint8_t> erased = whole_eeprom();
    uint8_t data[512];
    // The pattern runs 1, 14, 27, … and wraps past 255 (data[20] is 261 mod 256 = 5), so bytes
    // landing at a shifted address would show up as a mismatch.
    for (int i = 0; i < 512; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    EXPECT_EQ(qo_swr_eeprom(kPort, c.address, c.count, data), c.expected) << c.address << ", " << c.count;
    std::vector<uint8_t> expected = erased;
    // Only bytes address..address+count-1 may change, e.g. {1020, 4} changes 1020..1023, the last
    // four. On a refusal the expected image stays the snapshot, so {1021, 4}, with three of its
    // bytes fitting, must write none of them.
    if (c.expected == kOk) std::copy(data, data + c.count, expected.begin() + c.address);
    EXPECT_EQ(whole_eeprom(), expected) << c.address << ", " << c.count;
    uint8_t back[512] = {};
    // The read of the same range must get the same verdict as the write; back starts zeroed so
    // data left from earlier cases cannot pass for a read.
    EXPECT_EQ(qo_srd_eeprom(kPort, c.address, c.count, back), c.expected) << c.address << ", " << c.count;
    if (c.expected == kOk) {
      EXPECT_EQ(std::vector<uint8_t>(back, back + c.count), std::vector<uint8_t>(data, data + c.count));
    }
    ASSERT_EQ(qo_exit(kPort), kOk);
  }
}

}  // namespace
}  // namespace qorvsim
