// Beeper, display, settings, clock and EEPROM.
#include <climits>
#include <functional>

#include "bridge_test.h"

namespace {

// Groups the beeper, display, settings and EEPROM tests on the shared BridgeTest fixture.
class Peripherals : public BridgeTest {};

// a reaches the library as its low eight bits: 300 (0x12C) gives 44 (0x2C), -1 gives 255, 256 and
// INT_MIN give 0, and 0x123456FF gives 255.
TEST_F(Peripherals, BeepHandsOnTheLowEightBitsOfA) {
  const std::pair<jint, int64_t> cases[] = {
      {300, 44}, {-1, 255}, {255, 255}, {256, 0}, {INT_MIN, 0}, {0x123456FF, 255}, {7, 7}};
  for (const auto& [a, sent] : cases) {
    // Only a = 7 scripts status 5, so the test can check that a nonzero status comes back
    // unchanged while the other cases expect 0.
    scripted_return(a == 7 ? 5 : 0);
    // The first argument, -6, must pass through whole, unlike a.
    EXPECT_EQ(Java_qorv_JavaTQ640_qo_1beep(env(), nullptr, -6, a), a == 7 ? 5 : 0);
    EXPECT_EQ(last_scalars(), (std::vector<int64_t>{-6, sent})) << "a = " << a;
  }
}

// The three settings methods share one (jint, jint) signature, so a table of function pointers
// covers them all with one loop.
TEST_F(Peripherals, SettingsPassEveryThirtyTwoBitValueAndStatusUnchanged) {
  struct {
    const char* function;
    jshort(JNICALL* method)(JNIEnv*, jclass, jint, jint);
  } const settings[] = {{"qo_setbright", Java_qorv_JavaTQ640_qo_1setbright},
                        {"qo_ctl_mode", Java_qorv_JavaTQ640_qo_1ctl_1mode},
                        {"qo_disp_mode", Java_qorv_JavaTQ640_qo_1disp_1mode}};
  for (const auto& s : settings) {
    // These values need more than 16 bits or are negative, so they show that, unlike beep, the
    // settings pass a on without masking.
    for (jint a : {0x12345678, -1, INT_MIN, 65536}) {
      scripted_return(3);
      EXPECT_EQ(s.method(env(), nullptr, 2, a), 3);
      EXPECT_EQ(last_function(), s.function);
      EXPECT_EQ(last_scalars(), (std::vector<int64_t>{2, a}));
    }
  }
}

// The count, the third scalar, decides how many elements are sent, each as its low byte: with
// count 3, 0x141, 0x42 and 0xFF43 give 0x41, 0x42 and 0x43.
TEST_F(Peripherals, HighDispSendsTheFirstCountLowBytesAndTheCount) {
  const std::vector<jchar> data = {0x141, 0x42, 0xFF43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A};
  scripted_return(-4);
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1high_1disp(env(), nullptr, 1, -2, 3, jvm.chars(data)), -4);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{1, -2, 3}));
  EXPECT_EQ(last_buffer(), buffer_of({0x41, 0x42, 0x43}));

  // A count equal to the array's length of 10 sends every element.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1high_1disp(env(), nullptr, 1, 0, 10, jvm.chars(data)), -4);
  EXPECT_EQ(last_buffer(), buffer_of(low_bytes(data)));

  // A count of 0 with an empty array still reaches the library, which gets the count 0 and an
  // empty buffer.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1high_1disp(env(), nullptr, 1, 0, 0, jvm.chars({})), -4);
  EXPECT_EQ(last_scalars().back(), 0);
  EXPECT_EQ(last_buffer(), Buffer{});
}

// disp_str takes no count and sends each element's low byte: 0x148 becomes 0x48, 'H'. An empty
// array gives an empty buffer.
TEST_F(Peripherals, DispStrSendsTheWholeTextFollowedByZeros) {
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1disp_1str(env(), nullptr, 1, jvm.chars({})), 0);
  EXPECT_EQ(last_buffer(), Buffer{});
  const std::vector<jchar> text = {0x148, 'e', 'l', 'l', 'o'};
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1disp_1str(env(), nullptr, 1, jvm.chars(text)), 0);
  EXPECT_EQ(last_buffer(), buffer_of({'H', 'e', 'l', 'l', 'o'}));
  // Statuses, including negative ones, come back untouched rather than mapped to -1.
  for (int16_t status : {3, -1, -32768}) {
    scripted_return(status);
    EXPECT_EQ(Java_qorv_JavaTQ640_qo_1disp_1str(env(), nullptr, 1, jvm.chars(text)), status);
  }
}

using ClockMethod = jshort(JNICALL*)(JNIEnv*, jclass, jint, jcharArray);

// Runs each test once for gettime and once for gettimehex, which share the (jint, jcharArray)
// signature checked here.
class ClockRead : public BridgeTest, public ::testing::WithParamInterface<ClockMethod> {};

// On success every element is written: the first five take the library's bytes and the last three
// become 0, not 0xFFFF. A two-element array takes only the first two bytes.
TEST_P(ClockRead, FillsEveryElementOnSuccessLaterOnesWithZero) {
  library_writes({0x26, 0x12, 0x13, 0x19, 0x59});
  jcharArray data = jvm.chars(std::vector<jchar>(8, 0xFFFF));
  EXPECT_EQ(GetParam()(env(), nullptr, 5, data), 0);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{5}));
  EXPECT_EQ(jvm.values(data), (std::vector<jchar>{0x26, 0x12, 0x13, 0x19, 0x59, 0, 0, 0}));

  jcharArray shorter = jvm.chars({9, 9});
  EXPECT_EQ(GetParam()(env(), nullptr, 5, shorter), 0);
  EXPECT_EQ(jvm.values(shorter), (std::vector<jchar>{0x26, 0x12}));
}

// Any nonzero status, including 256 with its zero low byte, gives -1 and leaves each array as it
// was made.
TEST_P(ClockRead, WritesNothingOnFailure) {
  library_writes({1, 2, 3});
  for (int16_t status : {1, 256, -1}) {
    scripted_return(status);
    EXPECT_EQ(GetParam()(env(), nullptr, 5, jvm.chars({7, 7, 7, 7})), -1);
  }
  EXPECT_TRUE(jvm.changed_arrays().empty());
}

// An empty array is not refused: both calls reach the library, as the count of 2 shows, and status
// 2 still becomes -1.
TEST_P(ClockRead, AnEmptyArrayStillCallsTheLibrary) {
  EXPECT_EQ(GetParam()(env(), nullptr, 5, jvm.chars({})), 0);
  scripted_return(2);
  EXPECT_EQ(GetParam()(env(), nullptr, 5, jvm.chars({})), -1);
  EXPECT_EQ(scripted_call_count(), 2);
}

// The library fills 512 bytes with 0xC8. The first 512 elements become 200 and the remaining 88
// become 0 instead of keeping 0x1111.
TEST_P(ClockRead, ElementsPastTheBufferReceiveZero) {
  library_writes(std::vector<uint8_t>(512, 0xC8));
  jcharArray data = jvm.chars(std::vector<jchar>(600, 0x1111));
  EXPECT_EQ(GetParam()(env(), nullptr, 5, data), 0);
  std::vector<jchar> expected(512, 200);
  expected.resize(600, 0);
  EXPECT_EQ(jvm.values(data), expected);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockRead,
                         ::testing::Values(Java_qorv_JavaTQ640_qo_1gettime,
                                           Java_qorv_JavaTQ640_qo_1gettimehex));

class ClockWrite : public BridgeTest, public ::testing::WithParamInterface<ClockMethod> {};

// Each element's low byte is sent (0x112 gives 0x12, 0x130 gives 0x30), and statuses 6 and -1 come
// back untouched. An empty array still reaches the library with an empty buffer.
TEST_P(ClockWrite, SendsEveryElementsLowByteFollowedByZerosAndReturnsTheStatus) {
  scripted_return(6);
  EXPECT_EQ(GetParam()(env(), nullptr, 5, jvm.chars({0x112, 0x112, 0x130})), 6);
  EXPECT_EQ(last_buffer(), buffer_of({0x12, 0x12, 0x30}));
  scripted_return(-1);
  EXPECT_EQ(GetParam()(env(), nullptr, 5, jvm.chars({})), -1);
  EXPECT_EQ(last_buffer(), Buffer{});
  EXPECT_EQ(scripted_call_count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockWrite,
                         ::testing::Values(Java_qorv_JavaTQ640_qo_1settime,
                                           Java_qorv_JavaTQ640_qo_1settimehex));

// The count of 4 limits the write to four elements even though the library wrote six bytes. Unlike
// the clock reads, elements past the count keep 0x5555 rather than becoming 0.
TEST_F(Peripherals, EepromReadFillsExactlyCountElements) {
  library_writes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
  jcharArray data = jvm.chars(std::vector<jchar>(10, 0x5555));
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1srd_1eeprom(env(), nullptr, 1, 0x40, 4, data), 0);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{1, 0x40, 4}));
  std::vector<jchar> expected = {0xA0, 0xA1, 0xA2, 0xA3};
  expected.resize(10, 0x5555);
  EXPECT_EQ(jvm.values(data), expected);

  // A count of 0 still calls the library, as the call count of 2 shows, but writes no element.
  jcharArray untouched = jvm.chars({1, 2});
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1srd_1eeprom(env(), nullptr, 1, 0, 0, untouched), 0);
  EXPECT_EQ(jvm.values(untouched), (std::vector<jchar>{1, 2}));
  EXPECT_EQ(scripted_call_count(), 2);
}

// Status 7 gives -1, and the library's bytes 1 to 4 never reach the array.
TEST_F(Peripherals, EepromReadFailureGivesMinusOneWithDataUnchanged) {
  library_writes({1, 2, 3, 4});
  scripted_return(7);
  jcharArray data = jvm.chars({9, 9, 9, 9});
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1srd_1eeprom(env(), nullptr, 1, 0, 4, data), -1);
  EXPECT_EQ(jvm.values(data), (std::vector<jchar>{9, 9, 9, 9}));
}

// With count 5, only the first five low bytes of the eight elements are sent, and status -9 comes
// back untouched. A count of 0 with an empty array sends an empty buffer.
TEST_F(Peripherals, EepromWriteSendsCountBytesAndReturnsTheStatusUnchanged) {
  scripted_return(-9);
  const std::vector<jchar> data = carriers(8, 0x10);
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1swr_1eeprom(env(), nullptr, 2, -1, 5, jvm.chars(data)), -9);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{2, -1, 5}));
  EXPECT_EQ(last_buffer(), buffer_of({0x10, 0x11, 0x12, 0x13, 0x14}));
  scripted_return(0);
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1swr_1eeprom(env(), nullptr, 2, 0, 0, jvm.chars({})), 0);
  EXPECT_EQ(last_buffer(), Buffer{});
}

}  // namespace
