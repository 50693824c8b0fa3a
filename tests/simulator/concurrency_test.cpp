// Concurrent callers of the simulated reader, each on its own reader and several on a shared
// one: every caller gets back what it wrote; and tests attaching readers of their own while
// others drive theirs and move their cards. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "qorv32.h"
#include "qorvsim.h"

namespace {

constexpr int kRounds = 300;

void select_and_authenticate(int32_t handle, int32_t sector) {
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(qo_card(handle, 1, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, sector, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, sector), 0);
}

TEST(SimulatorConcurrency, EachCallerGetsItsOwnResults) {
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};  // every caller starts at once
  std::vector<std::thread> threads;
  const int32_t shared = qo_init(9, 9600);
  ASSERT_EQ(shared, 9);

  // Callers on readers of their own: blocks written and read back.
  for (int32_t port = 5; port <= 8; ++port) {
    threads.emplace_back([port, &mismatches, &go] {
      while (!go) std::this_thread::yield();
      const int32_t handle = qo_init(port, 9600);
      if (handle != port) {
        ++mismatches;
        return;
      }
      select_and_authenticate(handle, 1);
      for (int round = 0; round < kRounds; ++round) {
        uint8_t block[512] = {};
        for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(port * 16 + round + i);
        uint8_t back[512] = {};
        if (qo_write(handle, 4, block) != 0 || qo_read(handle, 4, back) != 0 ||
            std::memcmp(block, back, 16) != 0) {
          ++mismatches;
        }
      }
      qo_exit(handle);
    });
  }
  // Callers sharing one reader: each its own EEPROM range, and the clock and the display that
  // they all change.
  for (int caller = 0; caller < 4; ++caller) {
    threads.emplace_back([caller, shared, &mismatches, &go] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        uint8_t text[512] = {'C', 'A', 'L', 'L', 'E', 'R', static_cast<uint8_t>('0' + caller)};
        if (qo_disp_str(shared, text) != 0 || qo_setbright(shared, caller) != 0) ++mismatches;
        uint8_t bytes[512] = {};
        for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(caller ^ round ^ i);
        uint8_t back[512] = {};
        uint8_t clock[512] = {};
        if (qo_swr_eeprom(shared, caller * 32, 32, bytes) != 0 ||
            qo_srd_eeprom(shared, caller * 32, 32, back) != 0 ||
            std::memcmp(bytes, back, 32) != 0 || qo_gettime(shared, clock) != 0) {
          ++mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(qo_exit(shared), 0);
  EXPECT_EQ(qo_exit(shared), 12) << "a closed handle";
}

// Tests side by side, as a parallel test run has them: each thread attaches readers of its own
// one after another, makes its card, and drives it while another thread (its test) takes the
// card out and puts it back and the events it scheduled happen; no thread sees another's card.
TEST(SimulatorConcurrency, TestsAttachingReadersSideBySideSeeTheirOwnCardsAlone) {
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int test = 0; test < 4; ++test) {
    threads.emplace_back([test, &mismatches, &go] {
      while (!go) std::this_thread::yield();
      for (int reader = 0; reader < 20; ++reader) {
        const int32_t port = qorvsim_attach(0);
        const uint8_t uid[4] = {static_cast<uint8_t>(test + 1), static_cast<uint8_t>(reader), 0x5A, 0x01};
        const int32_t card = qorvsim_add_memory_card(port, 1, uid);
        if (port < QORVSIM_FIRST_OWN_PORT || card != 0 ||
            qorvsim_schedule(port, card, QORVSIM_PUT_IN, 0, nullptr, 0, 0) != 0 || qo_init(port, 9600) != port) {
          ++mismatches;
          continue;
        }
        std::atomic<bool> done{false};
        std::thread mover([port, card, &done] {
          while (!done) {
            if (qorvsim_pending_events(port) == 0) {
              qorvsim_schedule(port, card, QORVSIM_TAKE_OUT, 0, nullptr, 0, 0);
              qorvsim_schedule(port, card, QORVSIM_PUT_IN, 1, nullptr, 0, 0);
            }
            qorvsim_in_field(port, card);
          }
        });
        for (int round = 0; round < 50; ++round) {
          uint32_t found = 0;
          const int16_t status = qo_card(port, 1, &found);
          if ((status == 0 && found != (uid[0] | uid[1] << 8 | 0x5A << 16 | 0x01u << 24)) ||
              (status != 0 && status != 1)) {
            ++mismatches;
          }
        }
        done = true;
        mover.join();
        if (qo_exit(port) != 0 || qorvsim_detach(port) != 0) ++mismatches;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
