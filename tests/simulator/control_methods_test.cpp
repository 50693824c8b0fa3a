// The native methods of qorv.SimulatorControl (simulator/jni/control_methods.cpp) over a JNIEnv
// that behaves as HotSpot's (tests/native/fake_jni.h), as carefully as the bridge: a refusal
// decided from references and lengths before any element is acquired (so a huge array is never
// copied to be refused), nothing acquired after a failed acquisition, every array acquired
// released once in mode 0, input arrays unchanged and outputs written back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "qorv_SimulatorControl.h"
#include "qorvsim.h"

namespace {

using fakejni::FakeJvm;

// Every problem the fake JVM reports becomes a non-fatal failure, so the case goes on and its
// remaining expectations still run and show what else went wrong.
void fail_on_problem(const std::string& problem) { ADD_FAILURE() << problem; }

// A reader attached for one case, a fresh 1K memory card (0) and the standard CPU card (1) known
// to it, out of the field.
class Attached {
 public:
  // Port 0 asks for a reader of the test's own. Cards are numbered in the order they are added, so
  // the memory card is 0 and the CPU card 1. Neither is scheduled in, so both stay out of the
  // field.
  Attached() : port_(qorvsim_attach(0)) {
    const uint8_t uid[4] = {0x01, 0x02, 0x03, 0x04};
    // These two checks tie kMemoryCard and kCpuCard to what was actually handed out; every case
    // below addresses the cards by those constants.
    EXPECT_EQ(qorvsim_add_memory_card(port_, 1, uid), kMemoryCard);
    EXPECT_EQ(qorvsim_add_cpu_card(port_, 1, nullptr, 0), kCpuCard);
  }
  // Detaches unconditionally, so a case whose attach failed shows up through the failed
  // expectations in the constructor instead.
  ~Attached() { qorvsim_detach(port_); }
  // Copies are deleted so that each attached reader is detached exactly once.
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  jint port() const { return port_; }

  // Card numbers as the constructor hands them out: memory card first, CPU card second.
  static constexpr jint kMemoryCard = 0;
  static constexpr jint kCpuCard = 1;

 private:
  jint port_;
};

// Makes a Java byte array's contents: `count` copies of `value`. For example, filled(15) is 15
// zeros, one short of a block.
std::vector<jbyte> filled(size_t count, jbyte value = 0) { return std::vector<jbyte>(count, value); }

// A call of one native method, its arrays made in `jvm`; the status it answers.
using Call = std::function<jint(FakeJvm& jvm, jint port)>;

// The name is shown through SCOPED_TRACE, so a failure names the case that broke.
struct Case {
  const char* name;
  Call call;
};

TEST(SimulatorControlMethods, RefusalsAreDecidedBeforeAnyElementIsAcquired) {
  // Each case breaks one rule that can be seen from a reference or an array's length alone. The
  // call must refuse before asking the JVM for any element.
  const Case cases[] = {
      {"a UID that is null",
       [](FakeJvm& jvm, jint port) {
         return Java_qorv_SimulatorControl_addMemoryCard(jvm.env(), nullptr, port, 1, nullptr);
       }},
      {"a UID of 3 bytes",
       [](FakeJvm& jvm, jint port) {
         // A UID must be exactly 4 bytes. Both 3 and 5 are refused, the lengths either side of it.
         return Java_qorv_SimulatorControl_addMemoryCard(jvm.env(), nullptr, port, 1, jvm.bytes(filled(3, 1)));
       }},
      {"a UID of 5 bytes",
       [](FakeJvm& jvm, jint port) {
         return Java_qorv_SimulatorControl_addMemoryCard(jvm.env(), nullptr, port, 1, jvm.bytes(filled(5, 1)));
       }},
      {"an image that is null",
       [](FakeJvm& jvm, jint port) {
         // A null image is refused even though the error array given with it is sound.
         return Java_qorv_SimulatorControl_addMemoryCardImage(jvm.env(), nullptr, port, nullptr,
                                                              jvm.bytes(filled(256)));
       }},
      {"no array for the image's error",
       [](FakeJvm& jvm, jint port) {
         // The error array is where a refused image's reason is written, so a null one refuses the
         // call even though the image array is given.
         return Java_qorv_SimulatorControl_addMemoryCardImage(jvm.env(), nullptr, port, jvm.bytes(filled(1024)),
                                                              nullptr);
       }},
      {"an image longer than any card's",
       [](FakeJvm& jvm, jint port) {
         // (1 << 20) + 1 is 1048577 bytes, one past 1 MiB. The point is that this length is
         // refused without the elements being copied first.
         return Java_qorv_SimulatorControl_addMemoryCardImage(jvm.env(), nullptr, port,
                                                              jvm.bytes(filled((1 << 20) + 1)),
                                                              jvm.bytes(filled(256)));
       }},
      {"16 historical bytes",
       [](FakeJvm& jvm, jint port) {
         // Sixteen historical bytes are refused. The accepted calls elsewhere give 2, 4 or 5.
         return Java_qorv_SimulatorControl_addCpuCard(jvm.env(), nullptr, port, JNI_TRUE, jvm.bytes(filled(16)));
       }},
      {"a DF name that is null",
       [](FakeJvm& jvm, jint port) {
         // A DF with a null name is refused, while an empty array is accepted as the content.
         return Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5000, 0x3F00,
                                                      JNI_TRUE, 0, nullptr, jvm.bytes({}));
       }},
      {"an EF's content that is null",
       [](FakeJvm& jvm, jint port) {
         // An EF with null content is refused, while an empty array is accepted as the name.
         return Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5001, 0x3F00,
                                                      JNI_FALSE, 0, jvm.bytes({}), nullptr);
       }},
      {"a DF name of 17 bytes",
       [](FakeJvm& jvm, jint port) {
         // A DF name of 17 bytes is refused on its length.
         return Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5000, 0x3F00,
                                                      JNI_TRUE, 0, jvm.bytes(filled(17, 'A')), jvm.bytes({}));
       }},
      {"an EF of 32768 bytes",
       [](FakeJvm& jvm, jint port) {
         // An EF of 32768 bytes is refused on its length.
         return Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5001, 0x3F00,
                                                      JNI_FALSE, 0, jvm.bytes({}), jvm.bytes(filled(32768)));
       }},
      {"a block read into null",
       [](FakeJvm& jvm, jint port) {
         return Java_qorv_SimulatorControl_readBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4, nullptr);
       }},
      {"a block read into 15 bytes",
       [](FakeJvm& jvm, jint port) {
         // A block is 16 bytes, so a 15-byte destination cannot hold it. A longer one is accepted
         // (see the 17-byte read below).
         return Java_qorv_SimulatorControl_readBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4,
                                                     jvm.bytes(filled(15)));
       }},
      {"a block written from null",
       [](FakeJvm& jvm, jint port) {
         return Java_qorv_SimulatorControl_writeBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4, nullptr);
       }},
      {"a block written from 15 bytes",
       [](FakeJvm& jvm, jint port) {
         // Unlike a read, a write takes exactly 16 bytes: both 15 and 17 are refused.
         return Java_qorv_SimulatorControl_writeBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4,
                                                      jvm.bytes(filled(15, 7)));
       }},
      {"a block written from 17 bytes",
       [](FakeJvm& jvm, jint port) {
         return Java_qorv_SimulatorControl_writeBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4,
                                                      jvm.bytes(filled(17, 7)));
       }},
  };
  // A fresh reader and a fresh fake per case, so the counted acquisitions and the card numbers
  // belong to that case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attached reader;
    FakeJvm jvm(fail_on_problem);
    EXPECT_EQ(c.call(jvm, reader.port()), QORVSIM_BAD_ARGUMENT);
    // Zero acquisitions proves the refusal came from references and lengths. The trace shows what
    // the fake saw if it did not.
    EXPECT_EQ(jvm.acquisitions(), 0) << jvm.trace();
    EXPECT_TRUE(jvm.changed_arrays().empty());
    // Cards 0 and 1 exist, so the next card made is 2. That proves the refused call made no card.
    // The extra card is discarded with the reader.
    EXPECT_EQ(qorvsim_add_cpu_card(reader.port(), 0, nullptr, 0), 2) << "nothing was made";
  }
}

// Each array of each call failing to be acquired in turn: the call is refused, and nothing is
// asked of the JVM but the releases of what was held (the fake reports anything else).
TEST(SimulatorControlMethods, AFailedAcquisitionRefusesTheCallAndAcquiresNothingAfterIt) {
  struct Failing {
    const char* name;
    // Each index from 0 to arrays - 1 picks the one array whose acquisition fails in that run.
    int arrays;  // how many arrays the call takes; each is failed in turn
    std::function<jint(FakeJvm& jvm, jint port, int failed)> call;
  };
  // Creates the array and, when `fail` is set, has the fake refuse every attempt to acquire its
  // elements.
  const auto made = [](FakeJvm& jvm, std::vector<jbyte> values, bool fail) {
    jbyteArray array = jvm.bytes(std::move(values));
    if (fail) jvm.fail_acquisitions_of(array);
    return array;
  };
  const Failing cases[] = {
      {"addMemoryCard", 1,
       [&](FakeJvm& jvm, jint port, int) {
         // Calls with one array ignore `failed`: that array always fails.
         return Java_qorv_SimulatorControl_addMemoryCard(jvm.env(), nullptr, port, 1, made(jvm, filled(4, 9), true));
       }},
      {"addMemoryCardImage", 2,
       [&](FakeJvm& jvm, jint port, int failed) {
         // With failed == 0 the image fails, so nothing may be acquired after it. With failed == 1
         // the image was already held and must only be released.
         return Java_qorv_SimulatorControl_addMemoryCardImage(jvm.env(), nullptr, port,
                                                              made(jvm, filled(1024), failed == 0),
                                                              made(jvm, filled(256), failed == 1));
       }},
      {"addCpuCard", 1,
       [&](FakeJvm& jvm, jint port, int) {
         return Java_qorv_SimulatorControl_addCpuCard(jvm.env(), nullptr, port, JNI_TRUE, made(jvm, filled(4), true));
       }},
      {"addCpuFile", 2,
       [&](FakeJvm& jvm, jint port, int failed) {
         // An EF under the MF with short identifier 5: an empty name and 8 bytes of content, the
         // second array being the one that may fail.
         return Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5001, 0x3F00,
                                                      JNI_FALSE, 5, made(jvm, {}, failed == 0),
                                                      made(jvm, filled(8, 3), failed == 1));
       }},
      {"readBlock", 1,
       [&](FakeJvm& jvm, jint port, int) {
         return Java_qorv_SimulatorControl_readBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4,
                                                     made(jvm, filled(16), true));
       }},
      {"writeBlock", 1,
       [&](FakeJvm& jvm, jint port, int) {
         return Java_qorv_SimulatorControl_writeBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 4,
                                                      made(jvm, filled(16, 7), true));
       }},
      {"cardImage", 1,
       [&](FakeJvm& jvm, jint port, int) {
         return Java_qorv_SimulatorControl_cardImage(jvm.env(), nullptr, port, Attached::kMemoryCard, QORVSIM_RAW,
                                                     made(jvm, filled(1024), true));
       }},
      {"readFile", 1,
       [&](FakeJvm& jvm, jint port, int) {
         return Java_qorv_SimulatorControl_readFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x3F00,
                                                    made(jvm, filled(64), true));
       }},
  };
  for (const Failing& c : cases) {
    for (int failed = 0; failed < c.arrays; ++failed) {
      SCOPED_TRACE(std::string(c.name) + ", array " + std::to_string(failed + 1) + " failing");
      Attached reader;
      FakeJvm jvm(fail_on_problem);
      // A failed acquisition answers QORVSIM_BAD_ARGUMENT, the same status as a refusal on
      // lengths.
      EXPECT_EQ(c.call(jvm, reader.port(), failed), QORVSIM_BAD_ARGUMENT) << jvm.trace();
      EXPECT_TRUE(jvm.changed_arrays().empty());
      const uint8_t block[16] = {};
      // The read buffer starts nonzero, so a read that wrote nothing cannot pass as the zero
      // block.
      uint8_t read[16] = {1};
      // Reads the card directly, past the reader: block 4 of a fresh card is all zeros unless
      // writeBlock got through.
      ASSERT_EQ(qorvsim_read_block(reader.port(), Attached::kMemoryCard, 4, read), 0);
      EXPECT_EQ(std::vector<uint8_t>(read, read + 16), std::vector<uint8_t>(block, block + 16)) << "nothing written";
      // As above, the next card is still number 2, so nothing was made.
      EXPECT_EQ(qorvsim_add_cpu_card(reader.port(), 0, nullptr, 0), 2) << "nothing was made";
    }
  }
}

// Calls carried out: every array acquired once and released once in mode 0, inputs unchanged,
// outputs holding what the control surface wrote.
TEST(SimulatorControlMethods, CallsCarriedOutReleaseEachArrayOnceInModeZero) {
  // One reader shared by every block below, so cards made in earlier blocks carry over. The fake
  // is new in each block, so events are counted per block.
  Attached reader;
  const jint port = reader.port();
  // Counts acquisitions and mode-0 releases, which in JNI copy the elements back and free the
  // buffer. At least one acquisition is required, so a call that acquired nothing cannot pass.
  const auto released_once_in_mode_0 = [](const FakeJvm& jvm) {
    int acquired = 0, released = 0;
    for (const fakejni::Event& event : jvm.events()) {
      acquired += event.op == fakejni::Op::Acquire ? 1 : 0;
      released += event.op == fakejni::Op::Release && event.mode == 0 ? 1 : 0;
    }
    return acquired > 0 && acquired == released;
  };
  {
    FakeJvm jvm(fail_on_problem);
    jbyteArray uid = jvm.bytes({0x0A, 0x0B, 0x0C, 0x0D});
    // The 4 is the card's size in kilobytes. The answer 2 is the new card's number, after cards 0
    // and 1.
    EXPECT_EQ(Java_qorv_SimulatorControl_addMemoryCard(jvm.env(), nullptr, port, 4, uid), 2);
    EXPECT_TRUE(released_once_in_mode_0(jvm)) << jvm.trace();
    // The UID array is an input only, so it must come back unchanged.
    EXPECT_TRUE(jvm.changed_arrays().empty());
  }
  {
    FakeJvm jvm(fail_on_problem);
    jbyteArray block = jvm.bytes(filled(16, 0x5A));
    EXPECT_EQ(Java_qorv_SimulatorControl_writeBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 5, block), 0);
    // A 17-byte destination is accepted for a read. Only the first 16 bytes are written, and byte
    // 16 keeps its 0.
    jbyteArray read = jvm.bytes(filled(17));
    EXPECT_EQ(Java_qorv_SimulatorControl_readBlock(jvm.env(), nullptr, port, Attached::kMemoryCard, 5, read), 0);
    std::vector<jbyte> expected = filled(16, 0x5A);
    expected.push_back(0);
    EXPECT_EQ(jvm.values(read), expected) << "the block read back, the byte past it untouched";
    EXPECT_TRUE(released_once_in_mode_0(jvm)) << jvm.trace();
    // Only the read destination changed; the written block array did not.
    EXPECT_EQ(jvm.changed_arrays(), std::vector<int>{jvm.id_of(read)});
  }
  {
    FakeJvm jvm(fail_on_problem);
    // A thousand 'x' bytes are no image. The 64-byte error array gets a reason whose first byte is
    // nonzero and whose last byte is 0.
    jbyteArray image = jvm.bytes(filled(1000, 'x'));
    jbyteArray error = jvm.bytes(filled(64));
    EXPECT_EQ(Java_qorv_SimulatorControl_addMemoryCardImage(jvm.env(), nullptr, port, image, error),
              QORVSIM_NOT_AN_IMAGE);
    const std::vector<jbyte> why = jvm.values(error);
    EXPECT_NE(why[0], 0) << "why the image was refused";
    EXPECT_EQ(why.back(), 0) << "a string ended within the array";
    EXPECT_TRUE(released_once_in_mode_0(jvm)) << jvm.trace();
    EXPECT_EQ(jvm.changed_arrays(), std::vector<int>{jvm.id_of(error)});
  }
  {
    FakeJvm jvm(fail_on_problem);
    jbyteArray name = jvm.bytes({});
    jbyteArray content = jvm.bytes({1, 2, 3});
    // An EF 0x5001 under the MF with short identifier 5 and content 1, 2, 3. readFile answers the
    // 3 bytes it copied into a 3-byte array.
    EXPECT_EQ(Java_qorv_SimulatorControl_addCpuFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5001, 0x3F00,
                                                    JNI_FALSE, 5, name, content),
              0);
    jbyteArray out = jvm.bytes(filled(3));
    EXPECT_EQ(Java_qorv_SimulatorControl_readFile(jvm.env(), nullptr, port, Attached::kCpuCard, 0x5001, out), 3);
    EXPECT_EQ(jvm.values(out), (std::vector<jbyte>{1, 2, 3}));
    jbyteArray historical = jvm.bytes({'H', 'I'});
    // The answer 3 is the card's number: 0 and 1 from Attached, 2 from the first block above.
    EXPECT_EQ(Java_qorv_SimulatorControl_addCpuCard(jvm.env(), nullptr, port, JNI_FALSE, historical), 3);
    EXPECT_TRUE(released_once_in_mode_0(jvm)) << jvm.trace();
    // The name, content and historical-byte arrays were inputs, so only `out` changed.
    EXPECT_EQ(jvm.changed_arrays(), std::vector<int>{jvm.id_of(out)});
  }
  {
    FakeJvm jvm(fail_on_problem);
    // With no array, cardImage answers the length a raw image needs: 1024 for a 1K card.
    EXPECT_EQ(Java_qorv_SimulatorControl_cardImage(jvm.env(), nullptr, port, Attached::kMemoryCard, QORVSIM_RAW,
                                                   nullptr),
              1024)
        << "no array: the length alone";
    jbyteArray small = jvm.bytes(filled(1023));
    // A 1023-byte array still gets the length 1024 but is not written, as the changed_arrays check
    // below shows.
    EXPECT_EQ(Java_qorv_SimulatorControl_cardImage(jvm.env(), nullptr, port, Attached::kMemoryCard, QORVSIM_RAW,
                                                   small),
              1024);
    jbyteArray image = jvm.bytes(filled(1024));
    EXPECT_EQ(Java_qorv_SimulatorControl_cardImage(jvm.env(), nullptr, port, Attached::kMemoryCard, QORVSIM_RAW,
                                                   image),
              1024);
    // Raw block 0 starts with the UID 01 02 03 04 that Attached gave the card.
    EXPECT_EQ(jvm.values(image)[0], 0x01) << "block 0 begins with the UID";
    EXPECT_TRUE(released_once_in_mode_0(jvm)) << jvm.trace();
    EXPECT_EQ(jvm.changed_arrays(), std::vector<int>{jvm.id_of(image)}) << "too short: left as it was";
  }
}

// The function a card leaves during is a reader function's name in ASCII; anything else is
// refused without a call.
TEST(SimulatorControlMethods, ScheduleTakesAReaderFunctionsNameAndNothingElse) {
  // Each name is given as UTF-16, as a Java string is. Only the exact names of reader functions
  // are accepted: the wrong case, a non-ASCII letter, a trailing NUL (11 code units) and a longer
  // name are each refused.
  struct Named {
    std::u16string during;
    jint status;
  } const cases[] = {
      {u"qo_request", 0},
      {u"qo_cpuapdusource", 0},
      {u"", QORVSIM_BAD_ARGUMENT},
      {u"qo_requesT", QORVSIM_BAD_ARGUMENT},
      {u"qo_r\u00E9quest", QORVSIM_BAD_ARGUMENT},
      {std::u16string(u"qo_request\0", 11), QORVSIM_BAD_ARGUMENT},
      {u"qo_request_and_then_some_more", QORVSIM_BAD_ARGUMENT},
  };
  for (const Named& c : cases) {
    Attached reader;
    FakeJvm jvm(fail_on_problem);
    EXPECT_EQ(Java_qorv_SimulatorControl_schedule(jvm.env(), nullptr, reader.port(), Attached::kMemoryCard,
                                                  QORVSIM_PUT_IN, 0, jvm.string(c.during), QORVSIM_NO_OUTCOME_GIVEN, 0),
              c.status)
        << c.during.size() << " code units";
    // Exactly one event waits when the schedule was accepted, and none when it was refused.
    EXPECT_EQ(qorvsim_pending_events(reader.port()), c.status == 0 ? 1 : 0);
  }
}

}  // namespace
