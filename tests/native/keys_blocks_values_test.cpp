// Keys, blocks and values: the fixed 6- and 16-byte transfers and the value operations.
#include <climits>

#include "bridge_test.h"

namespace {

// Groups the tests of the 16-byte block transfers and the 6-byte key load, which use the fixture's
// fake JVM and scripted library from BridgeTest.
class Blocks : public BridgeTest {};

// The 20-element array is longer than a block, so the test checks that elements 17 to 20 are never
// sent and that each sent element contributes only its low byte (0x1F0 becomes 0xF0).
TEST_F(Blocks, WriteSendsTheLowBytesOfTheFirstSixteenElementsThenZeros) {
  const std::vector<jchar> data = carriers(20, 0xF0);  // 0x1F0, 0x1F1, ... 0x103
  jcharArray array = jvm.chars(data);
  // 7 and 4 must reach the library as its two scalar arguments, in the same order.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1write(env(), nullptr, 7, 4, array), 0);
  EXPECT_EQ(last_function(), "qo_write");
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{7, 4}));
  EXPECT_EQ(last_buffer(), buffer_of(low_bytes(std::vector<jchar>(data.begin(), data.begin() + 16))));
  // Writing only reads the array: its elements must come back exactly as they were made.
  EXPECT_EQ(jvm.values(array), data);
}

// Of the eight elements, only the first six low bytes are sent: 0x1A0 gives 0xA0 and 0xFFA5 gives
// 0xA5, while 0x77 and 0x88 are never sent.
TEST_F(Blocks, LoadKeySendsSixBytesOnlyWithAandB) {
  jcharArray key = jvm.chars({0x1A0, 0xA1, 0xA2, 0xA3, 0xA4, 0xFFA5, 0x77, 0x88});
  // -1 and INT_MIN check that negative ints reach the library with their full values rather than
  // narrowed.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1load_1key(env(), nullptr, 2, -1, INT_MIN, key), 0);
  EXPECT_EQ(last_function(), "qo_load_key");
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{2, -1, INT_MIN}));
  EXPECT_EQ(last_buffer(), buffer_of({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
}

// The library writes 17 bytes, but only 16 may land in the array, so elements 16 to 23 must keep
// 0xBEEF.
TEST_F(Blocks, ReadFillsSixteenElementsWithValuesUpTo255AndLeavesTheRest) {
  std::vector<uint8_t> block(16);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xC0 + i);  // 0xC8 arrives as 200
  block.push_back(0x55);  // a 17th byte that must not be delivered
  library_writes(block);
  std::vector<jchar> before(24, 0xBEEF);
  jcharArray data = jvm.chars(before);
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1read(env(), nullptr, 3, 9, data), 0);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{3, 9}));
  EXPECT_EQ(last_buffer(), Buffer{}) << "the library is handed a zeroed buffer";
  std::vector<jchar> expected(block.begin(), block.begin() + 16);
  expected.resize(24, 0xBEEF);
  EXPECT_EQ(jvm.values(data), expected);
  // Bytes are widened as unsigned: 0xC8 must become 200, not the sign-extended 0xFFC8.
  EXPECT_EQ(jvm.values(data)[8], 200);
}

// The library writes only four bytes, yet the other twelve elements become 0 instead of keeping
// 0x7777, so the whole 16-byte buffer is copied back.
TEST_F(Blocks, ReadDeliversZeroWhereTheLibraryWroteNothing) {
  library_writes({1, 2, 3, 4});
  jcharArray data = jvm.chars(std::vector<jchar>(16, 0x7777));
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1read(env(), nullptr, 1, 0, data), 0);
  std::vector<jchar> expected(16, 0);
  expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
  EXPECT_EQ(jvm.values(data), expected);
}

// Any nonzero status, positive or negative, turns into -1 instead of the library's own status, and
// none of the five arrays changes even though the library wrote 0x99 bytes.
TEST_F(Blocks, ReadTurnsEveryLibraryFailureIntoMinusOneWithDataUnchanged) {
  library_writes(std::vector<uint8_t>(16, 0x99));
  // 256 (0x100) and -32768 (0x8000) have a zero low byte, so they show that the whole 16-bit
  // status decides failure.
  for (int16_t status : {1, -1, 256, -32768, 32767}) {
    scripted_return(status);
    jcharArray data = jvm.chars(carriers(16));
    EXPECT_EQ(Java_qorv_JavaTQ640_qo_1read(env(), nullptr, 1, 0, data), -1) << status;
  }
  // Five library calls show that each refusal came from the status after the call, not from a
  // check made before it.
  EXPECT_EQ(scripted_call_count(), 5);
  EXPECT_TRUE(jvm.changed_arrays().empty());
}

// The input methods, the value read and the pass-throughs hand back the library's own status.
TEST_F(BridgeTest, LibraryStatusesReachTheCallerUnchanged) {
  // Unlike read, each of these nine methods returns the library's status untouched, including the
  // negative ones.
  const std::function<jshort()> calls[] = {
      [&] { return Java_qorv_JavaTQ640_qo_1write(env(), nullptr, 1, 0, jvm.chars(carriers(16))); },
      [&] { return Java_qorv_JavaTQ640_qo_1load_1key(env(), nullptr, 1, 0, 0, jvm.chars(carriers(6))); },
      [&] { return Java_qorv_JavaTQ640_qo_1readval(env(), nullptr, 1, 0, jvm.ints({0})); },
      [&] { return Java_qorv_JavaTQ640_qo_1authentication(env(), nullptr, 1, 0, 0); },
      [&] { return Java_qorv_JavaTQ640_qo_1initval(env(), nullptr, 1, 0, 0); },
      [&] { return Java_qorv_JavaTQ640_qo_1increment(env(), nullptr, 1, 0, 0); },
      [&] { return Java_qorv_JavaTQ640_qo_1decrement(env(), nullptr, 1, 0, 0); },
      [&] { return Java_qorv_JavaTQ640_qo_1transfer(env(), nullptr, 1, 0); },
      [&] { return Java_qorv_JavaTQ640_qo_1restore(env(), nullptr, 1, 0); },
  };
  for (int16_t status : {0, 3, -1, -32768}) {
    scripted_return(status);
    // last_function names the method in the failure message, since the lambdas have no names of
    // their own.
    for (const auto& call : calls) EXPECT_EQ(call(), status) << last_function();
  }
}

// Each case passes values that need the full 32 bits, such as INT_MIN, INT_MAX, -100000 and
// 0x12345678, so any narrowing on the way to the library would show in the scalars.
TEST_F(BridgeTest, ValuePassThroughsHandOnNegativeIntsAsTheSameBits) {
  struct {
    const char* function;
    std::function<jshort()> call;
    std::vector<int64_t> scalars;
  } const cases[] = {
      {"qo_authentication", [&] { return Java_qorv_JavaTQ640_qo_1authentication(env(), nullptr, -1, INT_MIN, -2); }, {-1, INT_MIN, -2}},
      {"qo_initval", [&] { return Java_qorv_JavaTQ640_qo_1initval(env(), nullptr, 5, 63, -100000); }, {5, 63, -100000}},
      {"qo_increment", [&] { return Java_qorv_JavaTQ640_qo_1increment(env(), nullptr, 5, -4, INT_MAX); }, {5, -4, INT_MAX}},
      {"qo_decrement", [&] { return Java_qorv_JavaTQ640_qo_1decrement(env(), nullptr, 5, 4, -70000); }, {5, 4, -70000}},
      {"qo_transfer", [&] { return Java_qorv_JavaTQ640_qo_1transfer(env(), nullptr, -9, 0x12345678); }, {-9, 0x12345678}},
      {"qo_restore", [&] { return Java_qorv_JavaTQ640_qo_1restore(env(), nullptr, 0, -1); }, {0, -1}},
  };
  // Each case checks the status, which library function was reached and the exact scalars it
  // received.
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(last_function(), c.function);
    EXPECT_EQ(last_scalars(), c.scalars) << c.function;
  }
}

}  // namespace
