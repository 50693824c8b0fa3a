// The simulated reader's field: cards taken out and put back (QORV_SIM_FIELD_FILE), together or
// one interface at a time, the card sessions that a refusal ends, and the kind of card in the field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qorv32.h"

namespace {

void set_field(const std::string& path, const char* word) { std::ofstream(path) << word << "\n"; }

TEST(SimulatorField, CardsComeAndGoAndLoseTheirStateWhenTakenOut) {
  const std::string path = ::testing::TempDir() + "field";
  set_field(path, "card");
  ASSERT_EQ(setenv("QORV_SIM_FIELD_FILE", path.c_str(), 1), 0);
  const int32_t handle = qo_init(12, 9600);
  ASSERT_EQ(handle, 12);
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  uint8_t length = 0;
  uint8_t reply[512] = {};
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);
  ASSERT_EQ(qo_cpureset(handle, &length, reply), 0);

  set_field(path, "empty");
  EXPECT_EQ(qo_card(handle, 1, &uid), 1);
  EXPECT_EQ(qo_cpureset(handle, &length, reply), 1);

  set_field(path, "card");
  uint8_t apdu[512] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(qo_cpuapdu(handle, 5, apdu, &length, reply), 8) << "the CPU card was powered down";
  EXPECT_EQ(qo_card(handle, 1, &uid), 0);
  EXPECT_EQ(qo_read(handle, 4, block), 4) << "the authentication went with the card";
  EXPECT_EQ(qo_exit(handle), 0);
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
  uint8_t select[512] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01};
  uint8_t read_binary[512] = {0x00, 0xB0, 0x00, 0x00, 0x01};
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);
  ASSERT_EQ(qo_cpureset(handle, &length, reply), 0);
  ASSERT_EQ(qo_cpuapdu(handle, 7, select, &length, reply), 0);

  set_field(path, "contact");  // the memory card leaves
  EXPECT_EQ(qo_read(handle, 4, block), 1);
  EXPECT_EQ(qo_request(handle, 1, &uid), 1);
  ASSERT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(reply[0], 'C') << "the CPU card kept its current file";

  set_field(path, "card");  // the memory card comes back, without its session
  EXPECT_EQ(qo_card(handle, 1, &uid), 0) << "a card still in session would not answer the request";
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);

  set_field(path, "contactless");  // the CPU card leaves
  EXPECT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 1);
  EXPECT_EQ(qo_cpureset(handle, &length, reply), 1);
  EXPECT_EQ(qo_read(handle, 4, block), 0) << "the memory card stayed authenticated";

  set_field(path, "card");  // the CPU card comes back, unpowered
  EXPECT_EQ(qo_cpuapdu(handle, 5, read_binary, &length, reply), 8);
  EXPECT_EQ(qo_read(handle, 4, block), 0);
  EXPECT_EQ(qo_exit(handle), 0);
  unsetenv("QORV_SIM_FIELD_FILE");
}

TEST(SimulatorField, AFailedAuthenticationEndsTheSessionUntilTheCardIsFoundAgain) {
  const int32_t handle = qo_init(11, 9600);
  ASSERT_EQ(handle, 11);
  uint32_t uid = 0;
  uint8_t wrong_key[512] = {1, 2, 3, 4, 5, 6};
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  ASSERT_EQ(qo_card(handle, 0, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, wrong_key), 0);
  EXPECT_EQ(qo_authentication(handle, 0, 1), 3);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  EXPECT_EQ(qo_authentication(handle, 0, 1), 2) << "the card left the session";
  EXPECT_EQ(qo_card(handle, 0, &uid), 0) << "back in IDLE, it answers a request for idle cards";
  EXPECT_EQ(qo_authentication(handle, 0, 1), 0);
  EXPECT_EQ(qo_read(handle, 4, block), 0);
  EXPECT_EQ(qo_card(handle, 1, &uid), 1) << "a card in session does not answer a request";
  EXPECT_EQ(qo_read(handle, 4, block), 2) << "and the request ended its session";
  EXPECT_EQ(qo_card(handle, 1, &uid), 0);
  EXPECT_EQ(qo_exit(handle), 0);
}

TEST(SimulatorField, TheCardTypeSettingPutsA4KCardInTheField) {
  uint32_t atqa = 0, uid = 0;
  uint8_t sak = 0;
  setenv("QORV_SIM_CARD_TYPE", "4k", 1);
  ASSERT_EQ(qo_init(11, 9600), 11);
  ASSERT_EQ(qo_request(11, 0, &atqa), 0);
  ASSERT_EQ(qo_anticoll(11, 0, &uid), 0);
  ASSERT_EQ(qo_select(11, static_cast<int32_t>(uid), &sak), 0);
  EXPECT_EQ(atqa, 0x0002u);
  EXPECT_EQ(sak, 0x18);
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {};
  ASSERT_EQ(qo_load_key(11, 0, 39, key), 0);
  ASSERT_EQ(qo_authentication(11, 0, 39), 0);
  EXPECT_EQ(qo_read(11, 240, block), 0);
  EXPECT_EQ(qo_exit(11), 0);
  setenv("QORV_SIM_CARD_TYPE", "2k", 1);
  EXPECT_EQ(qo_init(11, 9600), -7);
  unsetenv("QORV_SIM_CARD_TYPE");
}

}  // namespace
