// Inputs the bridge cannot carry out safely: every one is refused with -1 before the library is
// reached, and every array keeps its values. The fake JVM also fails the test on any leaked,
// doubly released or wrongly released acquisition.
#include <climits>
#include <cctype>
#include <functional>

#include "bridge_test.h"

namespace {

using fakejni::FakeJvm;

// Pairs a readable case name, which also becomes the test's name, with a call that makes its own
// arrays in the FakeJvm it is given and returns the bridge's status.
struct Refusal {
  const char* name;
  std::function<jshort(FakeJvm&)> call;
};

// Arrays that are long enough and well-formed, so each case differs in one input only.
jcharArray block(FakeJvm& jvm, size_t length = 16) { return jvm.chars(carriers(length)); }
// One-element cells holding 42; that one element is enough, since an empty cell is among the
// refused inputs.
jintArray int_cell(FakeJvm& jvm) { return jvm.ints({42}); }
jshortArray short_cell(FakeJvm& jvm) { return jvm.shorts({42}); }
// Marks the array so that each later acquisition of it fails, leaving an OutOfMemoryError pending
// in the fake JVM. It returns the array, so it can wrap an argument inline.
template <typename JArray>
JArray failing(FakeJvm& jvm, JArray array) {
  jvm.fail_acquisitions_of(array);
  return array;
}

// Each lambda makes its arrays from the FakeJvm it is passed, so every instantiated test uses its
// own fixture's arrays. Each case differs from an accepted call in one input only: a null array,
// an empty cell, a failed acquisition, an array shorter than the count, a count outside 0 to 512,
// or a whole array too long for the buffer.
const Refusal kRefusals[] = {
    // A null array, wherever an array is taken.
    {"request null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1request(j.env(), nullptr, 1, 0, nullptr); }},
    {"anticoll null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1anticoll(j.env(), nullptr, 1, 0, nullptr); }},
    {"select null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1select(j.env(), nullptr, 1, 0, nullptr); }},
    {"card null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1card(j.env(), nullptr, 1, 0, nullptr); }},
    {"readval null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1readval(j.env(), nullptr, 1, 0, nullptr); }},
    {"load_key null key", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1load_1key(j.env(), nullptr, 1, 0, 0, nullptr); }},
    {"read null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1read(j.env(), nullptr, 1, 0, nullptr); }},
    {"write null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1write(j.env(), nullptr, 1, 0, nullptr); }},
    {"cpureset null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpureset(j.env(), nullptr, 1, nullptr, block(j)); }},
    {"cpureset null reply", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpureset(j.env(), nullptr, 1, short_cell(j), nullptr); }},
    {"cpuapdu null command", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 0, nullptr, short_cell(j), block(j)); }},
    {"cpuapdu null cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 2, block(j), nullptr, block(j)); }},
    {"cpuapdu null reply", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 2, block(j), short_cell(j), nullptr); }},
    {"cpuapdusource null reply", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdusource(j.env(), nullptr, 1, 2, block(j), short_cell(j), nullptr); }},
    {"disp_str null text", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1disp_1str(j.env(), nullptr, 1, nullptr); }},
    {"high_disp null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, 0, nullptr); }},
    {"gettime null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1gettime(j.env(), nullptr, 1, nullptr); }},
    {"gettimehex null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1gettimehex(j.env(), nullptr, 1, nullptr); }},
    {"settime null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1settime(j.env(), nullptr, 1, nullptr); }},
    {"settimehex null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1settimehex(j.env(), nullptr, 1, nullptr); }},
    {"swr_eeprom null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, 0, nullptr); }},
    {"srd_eeprom null data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, 0, nullptr); }},
    // A result cell with no element.
    {"request empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1request(j.env(), nullptr, 1, 0, j.ints({})); }},
    {"card empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1card(j.env(), nullptr, 1, 0, j.ints({})); }},
    {"select empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1select(j.env(), nullptr, 1, 0, j.shorts({})); }},
    {"readval empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1readval(j.env(), nullptr, 1, 0, j.ints({})); }},
    {"cpureset empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpureset(j.env(), nullptr, 1, j.shorts({}), block(j)); }},
    {"cpuapdu empty cell", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 2, block(j), j.shorts({}), block(j)); }},
    // Element acquisitions that fail.
    {"card cell not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1card(j.env(), nullptr, 1, 0, failing(j, int_cell(j))); }},
    {"select cell not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1select(j.env(), nullptr, 1, 0, failing(j, short_cell(j))); }},
    {"write data not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1write(j.env(), nullptr, 1, 0, failing(j, block(j))); }},
    {"read data not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1read(j.env(), nullptr, 1, 0, failing(j, block(j))); }},
    {"cpureset cell not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpureset(j.env(), nullptr, 1, failing(j, short_cell(j)), block(j)); }},
    {"cpureset reply not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpureset(j.env(), nullptr, 1, short_cell(j), failing(j, block(j))); }},
    {"cpuapdu command not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 2, failing(j, block(j)), short_cell(j), block(j)); }},
    {"cpuapdu reply not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 2, block(j), short_cell(j), failing(j, block(j))); }},
    {"disp_str text not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1disp_1str(j.env(), nullptr, 1, failing(j, block(j))); }},
    {"gettime data not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1gettime(j.env(), nullptr, 1, failing(j, block(j, 7))); }},
    {"srd_eeprom data not acquired", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, 4, failing(j, block(j))); }},
    // Arrays shorter than the bytes to move.
    {"load_key with 5 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1load_1key(j.env(), nullptr, 1, 0, 0, block(j, 5)); }},
    {"read with 15 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1read(j.env(), nullptr, 1, 0, block(j, 15)); }},
    {"write with 15 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1write(j.env(), nullptr, 1, 0, block(j, 15)); }},
    {"high_disp count one past the data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, 11, block(j, 10)); }},
    {"swr_eeprom count one past the data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, 11, block(j, 10)); }},
    {"srd_eeprom count one past the data", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, 11, block(j, 10)); }},
    {"cpuapdu count one past the command", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 6, block(j, 5), short_cell(j), block(j)); }},
    // Counts the transfer buffer cannot hold, even when the array covers them.
    {"high_disp count -1", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, -1, block(j)); }},
    {"high_disp count -32768", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, SHRT_MIN, block(j)); }},
    {"high_disp count 513", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, 513, block(j, 513)); }},
    {"high_disp count 32767", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1high_1disp(j.env(), nullptr, 1, 0, SHRT_MAX, block(j, SHRT_MAX)); }},
    {"swr_eeprom count -1", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, -1, block(j)); }},
    {"swr_eeprom count INT_MIN", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, INT_MIN, block(j)); }},
    {"swr_eeprom count 513", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, 513, block(j, 513)); }},
    {"swr_eeprom count 70000", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1swr_1eeprom(j.env(), nullptr, 1, 0, 70000, block(j, 70000)); }},
    {"srd_eeprom count -1", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, -1, block(j)); }},
    {"srd_eeprom count 513", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, 513, block(j, 513)); }},
    {"srd_eeprom count INT_MAX", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1srd_1eeprom(j.env(), nullptr, 1, 0, INT_MAX, block(j)); }},
    {"cpuapdu count -1", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, -1, block(j), short_cell(j), block(j)); }},
    {"cpuapdu count 513", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdu(j.env(), nullptr, 1, 513, block(j, 513), short_cell(j), block(j)); }},
    {"cpuapdusource count -32768", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1cpuapdusource(j.env(), nullptr, 1, SHRT_MIN, block(j), short_cell(j), block(j)); }},
    // Whole-array input that would not fit, or a text that would lose its zero byte.
    {"settime with 513 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1settime(j.env(), nullptr, 1, block(j, 513)); }},
    {"settimehex with 70000 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1settimehex(j.env(), nullptr, 1, block(j, 70000)); }},
    {"disp_str with 512 elements", [](FakeJvm& j) { return Java_qorv_JavaTQ640_qo_1disp_1str(j.env(), nullptr, 1, block(j, 512)); }},
};

// Parameterized over kRefusals, so each refusal case becomes its own test with the checks below.
class Refused : public BridgeTest, public ::testing::WithParamInterface<Refusal> {};

// The library is scripted to succeed and to write as much as it can, so any array that changes, or
// any call that is counted, shows that the library was reached.
TEST_P(Refused, ReturnsMinusOneWithoutCallingTheLibraryAndLeavesEveryArray) {
  // A library that would succeed and write everything it could, had it been reached.
  scripted_write_value(0xFFFFFFFFu);
  scripted_write_reply_length(2);
  library_writes(std::vector<uint8_t>(512, 0xEE));

  // -1 is the only status a refused input may give.
  EXPECT_EQ(GetParam().call(jvm), -1);
  // A call count of 0 shows that the refusal happened before the library. If it failed,
  // last_function names the function that was reached.
  EXPECT_EQ(scripted_call_count(), 0) << "the library was reached: " << last_function();
  // Arrays acquired before the refusal must be released with their values unmodified, so the
  // copies written back change nothing.
  EXPECT_TRUE(jvm.changed_arrays().empty()) << "an array changed";
  // Each successful acquisition must be released before the bridge returns. The trace lists every
  // array call in order when this fails.
  EXPECT_EQ(jvm.outstanding(), 0) << jvm.trace();
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "high_disp count -1" becomes "high_disp_count__1".
std::string name_of(const ::testing::TestParamInfo<Refusal>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) name += std::isalnum(*p) ? *p : '_';
  return name;
}

// ValuesIn makes one test per kRefusals entry, each named by name_of.
INSTANTIATE_TEST_SUITE_P(OpenInputs, Refused, ::testing::ValuesIn(kRefusals), name_of);

// A refusal that the lengths and counts decide is made before any element is acquired.
TEST_F(BridgeTest, RefusalsDecidedByLengthAcquireNothing) {
  // The status is not checked here: only whether any elements were acquired. A 15-element block is
  // refused on its length alone.
  Java_qorv_JavaTQ640_qo_1read(env(), nullptr, 1, 0, block(jvm, 15));
  // A count of 6 over a 5-element command must be refused before the cell or the reply is
  // acquired.
  Java_qorv_JavaTQ640_qo_1cpuapdu(env(), nullptr, 1, 6, block(jvm, 5), short_cell(jvm), block(jvm));
  // A count of 513 exceeds the buffer even though the array covers it.
  Java_qorv_JavaTQ640_qo_1swr_1eeprom(env(), nullptr, 1, 0, 513, block(jvm, 513));
  // The cell is a valid, non-null array, so the null reply must be found before the cell's
  // elements are acquired.
  Java_qorv_JavaTQ640_qo_1cpureset(env(), nullptr, 1, short_cell(jvm), nullptr);
  // Zero acquisitions means each refusal was decided from lengths, counts and null checks before
  // any Get*ArrayElements call.
  EXPECT_EQ(jvm.acquisitions(), 0) << jvm.trace();
}

// The largest inputs the buffer holds are carried out, not refused.
TEST_F(BridgeTest, TheBuffersFullSizeIsAccepted) {
  // 512, one below the refused 513, is the largest count swr_eeprom carries out.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1swr_1eeprom(env(), nullptr, 1, 0, 512, block(jvm, 512)), 0);
  EXPECT_EQ(last_buffer(), buffer_of(low_bytes(carriers(512))));
  // The count, not the array's length, bounds the transfer: 512 of the 600 elements are used and
  // 512 reaches the library.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1high_1disp(env(), nullptr, 1, 0, 512, block(jvm, 600)), 0);
  EXPECT_EQ(last_scalars().back(), 512);
  // A 512-element array fills the buffer for settime, while 513 elements are refused.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1settime(env(), nullptr, 1, block(jvm, 512)), 0);
  EXPECT_EQ(last_buffer(), buffer_of(low_bytes(carriers(512))));
  // 511 characters are accepted while 512 are refused, leaving the buffer's last byte, at index
  // 511, as the text's zero byte.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1disp_1str(env(), nullptr, 1, block(jvm, 511)), 0);
  EXPECT_EQ(last_buffer()[511], 0);
  // A 512-byte command, the full buffer, is carried out by cpuapdu.
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1cpuapdu(env(), nullptr, 1, 512, block(jvm, 512),
                                            short_cell(jvm), block(jvm)),
            0);
  EXPECT_EQ(last_buffer(0), buffer_of(low_bytes(carriers(512))));
  // Five counted calls show that every input above reached the library instead of being refused.
  EXPECT_EQ(scripted_call_count(), 5);
}

}  // namespace
