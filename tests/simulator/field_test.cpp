// The simulated reader's field: cards taken out and put back (QORV_SIM_FIELD_FILE), together or
// one interface at a time, the card sessions that a refusal ends, and the kind of card in the field.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "qorv32.h"

namespace {

// The ofstream truncates the file and, being a temporary, is closed at the end of the statement,
// so the whole word is on disk before the next call looks.
void set_field(const std::string& path, const char* word) { std::ofstream(path) << word << "\n"; }

TEST(SimulatorField, CardsComeAndGoAndLoseTheirStateWhenTakenOut) {
  const std::string path = ::testing::TempDir() + "field";
  set_field(path, "card");
  // The variable is set before qo_init, and the later rewrites of the file are seen by the next
  // call without another init.
  ASSERT_EQ(setenv("QORV_SIM_FIELD_FILE", path.c_str(), 1), 0);
  const int32_t handle = qo_init(12, 9600);
  ASSERT_EQ(handle, 12);
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  uint8_t length = 0;
  uint8_t reply[512] = {};
  // Opens both sessions: the memory card found and authenticated, and the CPU card reset. The
  // steps that follow check what each loses.
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);
  ASSERT_EQ(qo_cpureset(handle, &length, reply), 0);

  // "empty" takes both cards out: the memory card no longer answers and the CPU card cannot be
  // reset.
  set_field(path, "empty");
  EXPECT_EQ(qo_card(handle, 1, &uid), 1);
  EXPECT_EQ(qo_cpureset(handle, &length, reply), 1);

  set_field(path, "card");
  // A GET CHALLENGE for 8 bytes. It gets 8 and not 1: the card is back in the field, but it was
  // unpowered when it left and so needs a new reset.
  uint8_t apdu[512] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(qo_cpuapdu(handle, 5, apdu, &length, reply), 8) << "the CPU card was powered down";
  EXPECT_EQ(qo_card(handle, 1, &uid), 0);
  // Block 4 is in sector 1; 4 is the answer the test message ties to an authentication lost with
  // the card.
  EXPECT_EQ(qo_read(handle, 4, block), 4) << "the authentication went with the card";
  EXPECT_EQ(qo_exit(handle), 0);
  // Unset so later tests in this process do not follow this test's field file.
  unsetenv("QORV_SIM_FIELD_FILE");
}

// Each interface follows the field on its own: the card left in keeps its session.
TEST(SimulatorField, OneCardLeavesWhileTheOtherStaysInItsSession) {
  const std::string path = ::testing::TempDir() + "field-per-interface";
  set_field(path, "card");
  ASSERT_EQ(setenv("QORV_SIM_FIELD_FILE", path.c_str(), 1), 0);
  const int32_t handle = qo_init(13, 9600);
  ASSERT_EQ(handle, 13);
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  uint8_t length = 0;
  uint8_t reply[512] = {};
  // SELECT of file 0001 with P2 0C, asking for no response data. The READ BINARY asks for one byte
  // at offset 0 of the current file.
  uint8_t select[512] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01};
  uint8_t read_binary[512] = {0x00, 0xB0, 0x00, 0x00, 0x01};
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);
  ASSERT_EQ(qo_cpureset(handle, &length, reply), 0);
  ASSERT_EQ(qo_cpuapdu(handle, 7, select, &length, reply), 0);

  // In this simulator "contact" leaves only the CPU card in the field and "contactless" only the
  // memory card.
  set_field(path, "contact");  // the memory card leaves
  EXPECT_EQ(qo_read(handle, 4, block), 1);
  EXPECT_EQ(qo_request(handle, 1, &uid), 1);
  ASSERT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 0);
  // 3 is one data byte followed by the two status bytes.
  EXPECT_EQ(length, 3);
  EXPECT_EQ(reply[0], 'C') << "the CPU card kept its current file";

  set_field(path, "card");  // the memory card comes back, without its session
  // Mode 1 is the request a card still in session refuses, so success here shows the returning
  // card starts with no session.
  EXPECT_EQ(qo_card(handle, 1, &uid), 0) << "a card still in session would not answer the request";
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);

  set_field(path, "contactless");  // the CPU card leaves
  EXPECT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 1);
  EXPECT_EQ(qo_cpureset(handle, &length, reply), 1);
  EXPECT_EQ(qo_read(handle, 4, block), 0) << "the memory card stayed authenticated";

  set_field(path, "card");  // the CPU card comes back, unpowered
  // 8, as in the first test: the CPU card is back but needs a new reset before it takes APDUs.
  EXPECT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 8);
  EXPECT_EQ(qo_read(handle, 4, block), 0);
  EXPECT_EQ(qo_exit(handle), 0);
  unsetenv("QORV_SIM_FIELD_FILE");
}

// A field file caught without a word (being rewritten, removed, not yet made) or that is no file
// at all says nothing: the field stays as it was, and the card left in keeps its session.
TEST(SimulatorField, AFieldFileWithoutAWordLeavesTheFieldAsItWas) {
  // The process id keeps parallel runs of the test binary from sharing one field file.
  const std::string path = ::testing::TempDir() + "field-without-a-word-" + std::to_string(getpid());
  struct Case {
    const char* name;
    // Each case leaves the path in a state that holds no word; captureless lambdas convert to this
    // function pointer.
    void (*make)(const std::string& path);
  } const cases[] = {
      {"an empty file", [](const std::string& path) { std::ofstream{path}; }},
      {"a blank line", [](const std::string& path) { set_field(path, ""); }},
      {"no file", [](const std::string&) {}},
      {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
      {"a FIFO no one writes to", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
  };
  // Starts with only the CPU card in, and powered by the reset below. Each case then checks that
  // neither card's presence changed.
  set_field(path, "contact");
  ASSERT_EQ(setenv("QORV_SIM_FIELD_FILE", path.c_str(), 1), 0);
  ASSERT_EQ(qo_init(13, 9600), 13);
  uint32_t atqa = 0;
  uint8_t length = 0;
  uint8_t reply[512] = {};
  // P1 0x81 names short file identifier 1 with offset 0, so this read needs no earlier SELECT.
  uint8_t read_binary[512] = {0x00, 0xB0, 0x81, 0x00, 0x01};
  ASSERT_EQ(qo_cpureset(13, &length, reply), 0);
  for (const Case& c : cases) {
    set_field(path, "contact");
    // The field is put back to "contact" and checked before each case, so a case cannot pass on
    // what the previous one left.
    ASSERT_EQ(qo_request(13, 1, &atqa), 1) << c.name;
    // Removed first, so mkdir and mkfifo can create at the path and the "no file" case really has
    // none.
    std::remove(path.c_str());
    c.make(path);
    EXPECT_EQ(qo_request(13, 1, &atqa), 1) << c.name << ": the memory card stays out";
    EXPECT_EQ(qo_cpuapdu(13, 5, read_binary, &length, reply), 0) << c.name << ": the CPU card stays powered";
  }
  // The path may now be a folder or a FIFO; it is removed, and a real word must again move both
  // cards: the memory card comes in and the CPU card leaves.
  std::remove(path.c_str());
  set_field(path, "contactless");
  EXPECT_EQ(qo_request(13, 1, &atqa), 0) << "a word is followed again";
  EXPECT_EQ(qo_cpuapdu(13, 5, read_binary, &length, reply), 1);
  EXPECT_EQ(qo_exit(13), 0);
  unsetenv("QORV_SIM_FIELD_FILE");
  std::remove(path.c_str());
}

// A script moves the field with `echo contact > field`: the file is emptied, then written. A
// program calling meanwhile must never see a card come and go that nobody moved.
TEST(SimulatorField, AFieldFileRewrittenInPlaceNeverShowsACardNobodyMoved) {
  const std::string path = ::testing::TempDir() + "field-rewritten-" + std::to_string(getpid());
  set_field(path, "contact");
  ASSERT_EQ(setenv("QORV_SIM_FIELD_FILE", path.c_str(), 1), 0);
  ASSERT_EQ(qo_init(13, 9600), 13);
  uint8_t length = 0;
  uint8_t reply[512] = {};
  // The CPU card is powered here so the end of the test can check that it was never seen leaving.
  ASSERT_EQ(qo_cpureset(13, &length, reply), 0);
  constexpr int kRewrites = 5000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRewrites; ++i) {
      // O_TRUNC empties the file before write puts the word back, leaving a moment with an empty
      // file. Without O_CREAT the file must already exist, which set_field made sure of.
      const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0 || write(fd, "contact\n", 8) != 8) ADD_FAILURE() << "cannot rewrite the field file";
      if (fd >= 0) close(fd);
    }
    done = true;
  });
  int calls = 0, cards_seen = 0;
  // Polls as fast as it can while the writer runs; with only the CPU card in, qo_request answers
  // 1, so any other answer counts as a memory card seen.
  while (!done) {
    uint32_t atqa = 0;
    ++calls;
    if (qo_request(13, 1, &atqa) != 1) ++cards_seen;
  }
  writer.join();
  // The call count shows how many polls raced the 5000 rewrites.
  std::printf("%d calls while the field file was rewritten %d times\n", calls, kRewrites);
  EXPECT_EQ(cards_seen, 0) << "a memory card seen in " << cards_seen << " of " << calls << " calls";
  uint8_t read_binary[512] = {0x00, 0xB0, 0x81, 0x00, 0x01};
  // A read without a new reset succeeds only if the CPU card stayed powered through every rewrite.
  EXPECT_EQ(qo_cpuapdu(13, 5, read_binary, &length, reply), 0) << "the CPU card never left";
  EXPECT_EQ(qo_exit(13), 0);
  unsetenv("QORV_SIM_FIELD_FILE");
  std::remove(path.c_str());
}

// No field file is set here, and the card is found at once.
TEST(SimulatorField, AFailedAuthenticationEndsTheSessionUntilTheCardIsFoundAgain) {
  const int32_t handle = qo_init(11, 9600);
  ASSERT_EQ(handle, 11);
  uint32_t uid = 0;
  uint8_t wrong_key[512] = {1, 2, 3, 4, 5, 6};
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  ASSERT_EQ(qo_card(handle, 0, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, wrong_key), 0);
  // 3 is the wrong-key refusal. It ends the session, so the right key loaded next gets 2 until the
  // card is found again.
  EXPECT_EQ(qo_authentication(handle, 0, 1), 3);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  EXPECT_EQ(qo_authentication(handle, 0, 1), 2) << "the card left the session";
  EXPECT_EQ(qo_card(handle, 0, &uid), 0) << "back in IDLE, it answers a request for idle cards";
  EXPECT_EQ(qo_authentication(handle, 0, 1), 0);
  EXPECT_EQ(qo_read(handle, 4, block), 0);
  // Mode 1 is refused by a card in session and sends it back to IDLE, which is why the next mode-1
  // call finds it.
  EXPECT_EQ(qo_card(handle, 1, &uid), 1) << "a card in session does not answer a request";
  EXPECT_EQ(qo_read(handle, 4, block), 2) << "and the request ended its session";
  EXPECT_EQ(qo_card(handle, 1, &uid), 0);
  EXPECT_EQ(qo_exit(handle), 0);
}

TEST(SimulatorField, TheCardTypeSettingPutsA4KCardInTheField) {
  uint32_t atqa = 0, uid = 0;
  uint8_t sak = 0;
  // Set before qo_init; the 4K answers are ATQA 0x0002 and SAK 0x18.
  setenv("QORV_SIM_CARD_TYPE", "4k", 1);
  ASSERT_EQ(qo_init(11, 9600), 11);
  ASSERT_EQ(qo_request(11, 0, &atqa), 0);
  ASSERT_EQ(qo_anticoll(11, 0, &uid), 0);
  ASSERT_EQ(qo_select(11, static_cast<int32_t>(uid), &sak), 0);
  EXPECT_EQ(atqa, 0x0002u);
  EXPECT_EQ(sak, 0x18);
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  // Sector 39 is the last 4K sector, and block 240 is its first block.
  ASSERT_EQ(qo_load_key(11, 0, 39, key), 0);
  ASSERT_EQ(qo_authentication(11, 0, 39), 0);
  EXPECT_EQ(qo_read(11, 240, block), 0);
  EXPECT_EQ(qo_exit(11), 0);
  setenv("QORV_SIM_CARD_TYPE", "2k", 1);
  // A card type the simulator does not know makes init fail with -7.
  EXPECT_EQ(qo_init(11, 9600), -7);
  unsetenv("QORV_SIM_CARD_TYPE");
}

}  // namespace
