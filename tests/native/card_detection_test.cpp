// Opening the reader, card detection and the cell-output methods.
#include <climits>

#include "bridge_test.h"

namespace {

using IntCellMethod = jshort(JNICALL*)(JNIEnv*, jclass, jint, jint, jintArray);

// One row of the cell-output table: a bridge method with two int arguments and an int[] cell, the
// 32-bit value the script leaves for the library, and what element 0 must hold afterwards.
struct IntCellCase {
  const char* function;
  IntCellMethod method;
  uint32_t written;  // what the library leaves in its 32-bit local
  jint expected;     // what element 0 receives
};

// The qo_card, qo_anticoll and qo_readval rows expect all 32 bits reinterpreted as signed
// (0x80000000 becomes INT_MIN, 0xFFFFFFFF becomes -1). The qo_request rows expect only the low 16
// bits, zero-extended: 0xABCD1234 gives 0x1234, and 0xFFFF8000 gives 32768 rather than -32768.
const IntCellCase kIntCellCases[] = {
    {"qo_card", Java_qorv_JavaTQ640_qo_1card, 0x80000001u, static_cast<jint>(0x80000001u)},
    {"qo_card", Java_qorv_JavaTQ640_qo_1card, 0x7FFFFFFFu, INT_MAX},
    {"qo_anticoll", Java_qorv_JavaTQ640_qo_1anticoll, 0xFEDCBA98u, static_cast<jint>(0xFEDCBA98u)},
    {"qo_readval", Java_qorv_JavaTQ640_qo_1readval, 0x80000000u, INT_MIN},
    {"qo_readval", Java_qorv_JavaTQ640_qo_1readval, 0xFFFFFFFFu, -1},
    {"qo_request", Java_qorv_JavaTQ640_qo_1request, 0xABCD1234u, 0x1234},
    {"qo_request", Java_qorv_JavaTQ640_qo_1request, 0xFFFF8000u, 0x8000},
    {"qo_request", Java_qorv_JavaTQ640_qo_1request, 0x0000FFFFu, 65535},
};

class IntCell : public BridgeTest, public ::testing::WithParamInterface<IntCellCase> {};

// The three-element cell shows that only element 0 changes while 22 and 33 stay. The scalars -5
// and INT_MIN check that both ints reach the library unchanged.
TEST_P(IntCell, StoresTheLocalAtTheCellsWidthAndOnlyIntoElementZero) {
  const IntCellCase& c = GetParam();
  scripted_write_value(c.written);
  jintArray cell = jvm.ints({11, 22, 33});
  EXPECT_EQ(c.method(env(), nullptr, -5, INT_MIN, cell), 0);
  EXPECT_EQ(jvm.values(cell), (std::vector<jint>{c.expected, 22, 33}));
  EXPECT_EQ(last_function(), c.function);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{-5, INT_MIN}));
}

// A failing status such as 3 comes back as the method's result, and the cell is still written from
// the library's local.
TEST_P(IntCell, WritesElementZeroAndReturnsTheLibrarysStatusWhenItFails) {
  const IntCellCase& c = GetParam();
  scripted_write_value(c.written);
  scripted_return(3);
  jintArray cell = jvm.ints({11});
  EXPECT_EQ(c.method(env(), nullptr, 1, 0, cell), 3);
  EXPECT_EQ(jvm.values(cell)[0], c.expected);
}

// With no value scripted, the library's local keeps the value the bridge gave it, and that value
// must be 0: the -99 in the cell is overwritten even though the call fails with -2.
TEST_P(IntCell, AnUntouchedLocalGivesZero) {
  const IntCellCase& c = GetParam();
  scripted_return(-2);
  jintArray cell = jvm.ints({-99});
  EXPECT_EQ(c.method(env(), nullptr, 1, 0, cell), -2);
  EXPECT_EQ(jvm.values(cell)[0], 0);
}

INSTANTIATE_TEST_SUITE_P(CellOutput, IntCell, ::testing::ValuesIn(kIntCellCases));

class Select : public BridgeTest {};

// The byte is zero-extended, so 0x80 and 0xFF become 128 and 255 in the jshort rather than
// negative values; element 1 keeps -2 every time.
TEST_F(Select, ZeroExtendsTheByteIntoAShortCell) {
  for (uint32_t byte : {0x00u, 0x08u, 0x7Fu, 0x80u, 0xFFu}) {
    scripted_write_value(byte);
    jshortArray cell = jvm.shorts({-1, -2});
    EXPECT_EQ(Java_qorv_JavaTQ640_qo_1select(env(), nullptr, 9, -1, cell), 0);
    EXPECT_EQ(jvm.values(cell), (std::vector<jshort>{static_cast<jshort>(byte), -2}));
  }
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{9, -1}));
}

TEST_F(Select, FailureStillWritesTheCell) {
  // 0x7FFF, the largest value a jshort holds, comes back unchanged; with no byte scripted, the
  // cell receives 0.
  scripted_return(0x7FFF);
  jshortArray cell = jvm.shorts({-7});
  EXPECT_EQ(Java_qorv_JavaTQ640_qo_1select(env(), nullptr, 9, 1, cell), 0x7FFF);
  EXPECT_EQ(jvm.values(cell)[0], 0);
}

class ReaderHandle : public BridgeTest {};

// The results 0x10000 and INT_MIN show that qo_init's result is not narrowed to 16 bits the way
// the statuses of the other methods are.
TEST_F(ReaderHandle, InitReturnsAllThirtyTwoBitsOfTheLibrarysResult) {
  for (int32_t result : {0x12345678, -1, INT_MIN, 0x10000}) {
    scripted_return(result);
    EXPECT_EQ(Java_qorv_JavaTQ640_qo_1init(env(), nullptr, -3, 0x7FFF0000), result);
  }
  EXPECT_EQ(last_function(), "qo_init");
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{-3, 0x7FFF0000}));
}

TEST_F(ReaderHandle, ExitAndHaltPassTheHandleAndReturnTheStatusUnchanged) {
  struct {
    const char* function;
    jshort(JNICALL* method)(JNIEnv*, jclass, jint);
  } const methods[] = {{"qo_exit", Java_qorv_JavaTQ640_qo_1exit},
                       {"qo_halt", Java_qorv_JavaTQ640_qo_1halt},
                       {"qo_cpudown", Java_qorv_JavaTQ640_qo_1cpudown}};
  for (const auto& m : methods) {
    // -32768 and 32767 are the jshort extremes, and each must come back bit for bit.
    for (int16_t status : {0, 1, -1, -32768, 32767}) {
      scripted_return(status);
      EXPECT_EQ(m.method(env(), nullptr, INT_MIN + 1), status) << m.function;
      EXPECT_EQ(last_function(), m.function);
      EXPECT_EQ(last_scalars(), (std::vector<int64_t>{INT_MIN + 1}));
    }
  }
  // An empty event list means none of these methods asked the JVM for an array length or for array
  // elements.
  EXPECT_EQ(jvm.events().size(), 0u) << "a pass-through touched the JVM";
}

}  // namespace
