// CPU cards: the sized reply of the reset and of both exchange methods, and the command.
#include <climits>
#include <functional>

#include "bridge_test.h"

namespace {

using fakejni::Op;

// The three sized-reply methods, each called with a 2-byte command where it takes one.
struct ReplyMethod {
  const char* function;
  // Adapts each method to one signature that takes the cell and the reply; the FakeJvm is passed
  // so the exchange methods can build their command array inside the call.
  std::function<jshort(JNIEnv*, fakejni::FakeJvm&, jshortArray, jcharArray)> call;
};

jshort exchange(decltype(Java_qorv_JavaTQ640_qo_1cpuapdu) method, JNIEnv* env,
                fakejni::FakeJvm& jvm, jshortArray cell, jcharArray reply) {
  // The scalars 4 and 2 and a two-element command make the count equal the command's length, so
  // the bridge accepts the command and goes on to the reply.
  return method(env, nullptr, 4, 2, jvm.chars({0x00, 0x84}), cell, reply);
}

// qo_cpureset takes no command, so its lambda ignores the FakeJvm; the two exchange methods share
// one helper.
const ReplyMethod kReplyMethods[] = {
    {"qo_cpureset", [](JNIEnv* env, fakejni::FakeJvm&, jshortArray cell, jcharArray reply) {
       return Java_qorv_JavaTQ640_qo_1cpureset(env, nullptr, 4, cell, reply);
     }},
    {"qo_cpuapdu", [](JNIEnv* env, fakejni::FakeJvm& jvm, jshortArray cell, jcharArray reply) {
       return exchange(Java_qorv_JavaTQ640_qo_1cpuapdu, env, jvm, cell, reply);
     }},
    {"qo_cpuapdusource", [](JNIEnv* env, fakejni::FakeJvm& jvm, jshortArray cell, jcharArray reply) {
       return exchange(Java_qorv_JavaTQ640_qo_1cpuapdusource, env, jvm, cell, reply);
     }},
};

class SizedReply : public BridgeTest, public ::testing::WithParamInterface<ReplyMethod> {
 protected:
  // Routes through the current parameter so every SizedReply test runs once per method.
  jshort call(jshortArray cell, jcharArray reply) { return GetParam().call(env(), jvm, cell, reply); }
  // Index of the reply buffer among the buffers the library was handed.
  static int32_t reply_buffer() { return scripted_last_buffer_count() - 1; }
};

// The reported length 4 equals the array length, so four bytes are copied and the fifth byte 0x66
// is ignored. The byte 0xFF arrives as 255 rather than 0xFFFF because bytes are zero-extended into
// jchar, and the cell receives the length 4.
TEST_P(SizedReply, AReplyExactlyAsLongAsTheArrayIsDeliveredWhole) {
  scripted_write_reply_length(4);
  library_writes({0x90, 0x00, 0xFF, 0x01, 0x66});
  jshortArray cell = jvm.shorts({-1, -2});
  jcharArray reply = jvm.chars(std::vector<jchar>(4, 0xAAAA));
  EXPECT_EQ(call(cell, reply), 0);
  EXPECT_EQ(last_function(), GetParam().function);
  EXPECT_EQ(jvm.values(reply), (std::vector<jchar>{0x90, 0x00, 255, 0x01}));
  EXPECT_EQ(jvm.values(cell), (std::vector<jshort>{4, -2}));
}

// A reported length of 5 exceeds the 4 elements, so the method returns -1 even though the library
// returned 0. It calls the library exactly once and changes no array, neither the cell nor the
// reply.
TEST_P(SizedReply, AReplyOneLongerThanTheArrayIsDroppedAlthoughTheLibrarySucceeded) {
  scripted_write_reply_length(5);
  library_writes({1, 2, 3, 4, 5});
  jshortArray cell = jvm.shorts({-1});
  jcharArray reply = jvm.chars(std::vector<jchar>(4, 0xAAAA));
  EXPECT_EQ(call(cell, reply), -1);
  EXPECT_EQ(scripted_call_count(), 1);
  EXPECT_TRUE(jvm.changed_arrays().empty());
}

// A length of 0, or no length scripted at all (so the length stays at the zero it started with),
// sets the cell to 0 and leaves the reply as it was; the bytes 9, 9, 9 are not copied. The second
// call shows that a zero-element reply array is accepted when nothing is to be copied.
TEST_P(SizedReply, AnEmptyOrUnwrittenReplyGivesZeroAndLeavesTheReply) {
  for (bool writes_length : {true, false}) {
    scripted_reset();
    if (writes_length) scripted_write_reply_length(0);
    library_writes({9, 9, 9});
    jshortArray cell = jvm.shorts({77});
    jcharArray reply = jvm.chars({0x1234, 0x5678});
    EXPECT_EQ(call(cell, reply), 0);
    EXPECT_EQ(jvm.values(cell)[0], 0);
    EXPECT_EQ(jvm.values(reply), (std::vector<jchar>{0x1234, 0x5678}));
    EXPECT_EQ(call(cell, jvm.chars({})), 0) << "an empty reply array is accepted";
  }
}

// 255 is the largest length a byte can report. The bytes 255 down to 1 arrive zero-extended, the
// 45 elements past index 254 keep 0xBBBB, and the cell holds 255.
TEST_P(SizedReply, A255ByteReplyArrivesWithItsBytesAs0To255) {
  std::vector<uint8_t> bytes(255);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i);
  scripted_write_reply_length(255);
  library_writes(bytes);
  jshortArray cell = jvm.shorts({0});
  jcharArray reply = jvm.chars(std::vector<jchar>(300, 0xBBBB));
  EXPECT_EQ(call(cell, reply), 0);
  std::vector<jchar> expected(bytes.begin(), bytes.end());
  expected.resize(300, 0xBBBB);
  EXPECT_EQ(jvm.values(reply), expected);
  EXPECT_EQ(jvm.values(cell)[0], 255);
}

// The library writes one byte but reports four, so the bridge copies four bytes from its zeroed
// buffer: 0xAB followed by three zeros.
TEST_P(SizedReply, BytesReportedButNotWrittenArriveAsZero) {
  scripted_write_reply_length(4);
  library_writes({0xAB});
  jcharArray reply = jvm.chars(std::vector<jchar>(4, 0xCCCC));
  EXPECT_EQ(call(jvm.shorts({0}), reply), 0);
  EXPECT_EQ(jvm.values(reply), (std::vector<jchar>{0xAB, 0, 0, 0}));
}

// For the statuses 1, -1, 256 and -32768 the method returns -1 rather than the library's status,
// and it leaves the cell and the reply untouched although a length and bytes were scripted.
TEST_P(SizedReply, AnyLibraryFailureStoresNothingEvenAfterALengthWasWritten) {
  scripted_write_reply_length(2);
  library_writes({0x6A, 0x82});
  for (int16_t status : {1, -1, 256, -32768}) {
    scripted_return(status);
    EXPECT_EQ(call(jvm.shorts({5}), jvm.chars({1, 2, 3})), -1) << status;
  }
  EXPECT_TRUE(jvm.changed_arrays().empty());
}

// With nothing scripted, the last scalar the library receives (the reply length on entry) is 0,
// and the reply buffer is all zeros, so the library never starts from leftover stack bytes.
TEST_P(SizedReply, TheLibraryFindsAZeroReplyLengthAndAZeroedReplyBuffer) {
  EXPECT_EQ(call(jvm.shorts({5}), jvm.chars({1})), 0);
  EXPECT_EQ(last_scalars().back(), 0) << "reply length on entry";
  EXPECT_EQ(last_buffer(reply_buffer()), Buffer{});
}

// Length events are filtered out, and the acquires and releases must nest: the cell, then the
// reply, are acquired; the reply, then the cell, are released.
TEST_P(SizedReply, ReleasesTheReplyBeforeTheCell) {
  scripted_write_reply_length(1);
  jshortArray cell = jvm.shorts({0});
  jcharArray reply = jvm.chars({0});
  ASSERT_EQ(call(cell, reply), 0);
  std::vector<std::pair<Op, int>> order;
  for (const auto& event : jvm.events()) {
    if (event.op != Op::Length) order.emplace_back(event.op, event.array);
  }
  const int c = jvm.id_of(cell), r = jvm.id_of(reply);
  std::vector<std::pair<Op, int>> expected = {
      {Op::Acquire, c}, {Op::Acquire, r}, {Op::Release, r}, {Op::Release, c}};
  if (std::string(GetParam().function) != "qo_cpureset") {
    // Arrays take consecutive ids in creation order, so the command made inside exchange gets r +
    // 1. The expected order puts its acquire and release before the cell is acquired.
    const int command = r + 1;  // made within the call, after the cell and the reply
    expected.insert(expected.begin(), {{Op::Acquire, command}, {Op::Release, command}});
  }
  EXPECT_EQ(order, expected) << jvm.trace();
}

// Each instance is named after its library function, for example CpuCard/SizedReply.qo_cpuapdu.
INSTANTIATE_TEST_SUITE_P(CpuCard, SizedReply, ::testing::ValuesIn(kReplyMethods),
                         [](const auto& info) { return std::string(info.param.function); });

using ExchangeMethod = decltype(Java_qorv_JavaTQ640_qo_1cpuapdu)*;

class Exchange : public BridgeTest, public ::testing::WithParamInterface<ExchangeMethod> {};

// The count 3 sends only the first three elements, reduced to their low bytes: 0x1A5 becomes 0xA5
// and 0xFFCC becomes 0xCC, while 0xDD and 0xEE are never sent. The third scalar, 0, is the reply
// length on entry, and the command array itself stays unchanged.
TEST_P(Exchange, SendsTheLowBytesOfTheFirstCountElementsAndTheCountUnchanged) {
  const std::vector<jchar> command = {0x1A5, 0x0B, 0xFFCC, 0xDD, 0xEE};
  jcharArray array = jvm.chars(command);
  EXPECT_EQ(GetParam()(env(), nullptr, -8, 3, array, jvm.shorts({0}), jvm.chars({})), 0);
  EXPECT_EQ(last_scalars(), (std::vector<int64_t>{-8, 3, 0}));
  EXPECT_EQ(last_buffer(0), buffer_of({0xA5, 0x0B, 0xCC}));
  EXPECT_EQ(jvm.values(array), command);
}

// A count of 0 with an empty command is valid, and the library then receives an untouched all-zero
// buffer.
TEST_P(Exchange, ACountOfZeroWithAnEmptyCommandSendsAnAllZeroBuffer) {
  EXPECT_EQ(GetParam()(env(), nullptr, 1, 0, jvm.chars({}), jvm.shorts({0}), jvm.chars({})), 0);
  EXPECT_EQ(last_scalars()[1], 0);
  EXPECT_EQ(last_buffer(0), Buffer{});
}

// A count of 3 against a two-element command fails with -1 before any array is acquired (the
// command included), and the library is never called.
TEST_P(Exchange, ACountPastTheCommandAcquiresNeitherCellNorReply) {
  jshortArray cell = jvm.shorts({3});
  jcharArray reply = jvm.chars({4});
  EXPECT_EQ(GetParam()(env(), nullptr, 1, 3, jvm.chars({1, 2}), cell, reply), -1);
  for (const auto& event : jvm.events()) {
    EXPECT_NE(event.op, Op::Acquire) << jvm.trace();
  }
  EXPECT_EQ(scripted_call_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(CpuCard, Exchange,
                         ::testing::Values(Java_qorv_JavaTQ640_qo_1cpuapdu,
                                           Java_qorv_JavaTQ640_qo_1cpuapdusource));

TEST_F(BridgeTest, BothExchangeMethodsBehaveAlikeApartFromTheFunctionCalled) {
  struct Outcome {
    jshort status;
    std::vector<jshort> cell;
    std::vector<jchar> reply;
    std::string function;
    std::vector<int64_t> scalars;
    Buffer sent;
  };
  // Each run resets the script and builds fresh arrays, so the outcome of one method cannot leak
  // into the other's.
  auto run = [&](ExchangeMethod method, int16_t status, uint8_t length) {
    scripted_reset();
    scripted_return(status);
    scripted_write_reply_length(length);
    library_writes({0x61, 0x10, 0x90, 0x00});
    jshortArray cell = jvm.shorts({-3});
    jcharArray reply = jvm.chars({7, 7, 7});
    // The element 0x100 sends its low byte 0x00, so the sent buffer also shows that the high byte
    // is dropped.
    const jshort result = method(env(), nullptr, 12, 4, jvm.chars({0x100, 0xB0, 0, 0x10}), cell, reply);
    return Outcome{result, jvm.values(cell), jvm.values(reply), last_function(), last_scalars(), last_buffer(0)};
  };
  // The lengths 0, 2 and 3 fit the three-element reply and 4 does not, and status 9 covers
  // failure; in every case only the function name may differ.
  for (int16_t status : {0, 9}) {
    for (uint8_t length : {0, 2, 3, 4}) {
      Outcome a = run(Java_qorv_JavaTQ640_qo_1cpuapdu, status, length);
      Outcome b = run(Java_qorv_JavaTQ640_qo_1cpuapdusource, status, length);
      EXPECT_EQ(a.function, "qo_cpuapdu");
      EXPECT_EQ(b.function, "qo_cpuapdusource");
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.cell, b.cell);
      EXPECT_EQ(a.reply, b.reply);
      EXPECT_EQ(a.scalars, b.scalars);
      EXPECT_EQ(a.sent, b.sent);
    }
  }
}

}  // namespace
