// Cards taken out of the simulated reader's field and put back, through QORV_SIM_FIELD_FILE.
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

}  // namespace
