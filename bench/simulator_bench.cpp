// The simulated reader's throughput: authenticated block reads per second from one thread on one
// port, and from four threads at once, each on a port of its own (each reader has its own lock,
// so they share only the machine's cores). Wall-clock time over all threads, median of 5 rounds,
// the two ways taking turns. Prints "SIMULATOR,threads,reads per second".
// Usage: simulator_bench [--short]   (--short: make test's run, one brief round, figures meaningless)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "qorv32.h"

namespace {

int reads_per_thread = 2'000'000;
int rounds = 5;

bool open_and_authenticate(int32_t port) {
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return qo_init(port, 9600) == port && qo_card(port, 1, &uid) == 0 && qo_load_key(port, 0, 1, key) == 0 &&
         qo_authentication(port, 0, 1) == 0;
}

// Reads block 4 `reads_per_thread` times on each of `threads` ports at once; false if one failed.
bool read_blocks(int threads, double* seconds) {
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int port = 1; port <= threads; ++port) {
    readers.emplace_back([port, &go, &failures] {
      uint8_t block[512] = {};
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < reads_per_thread; ++i) {
        if (qo_read(port, 4, block) != 0) ++failures;
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& reader : readers) reader.join();
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--short") == 0) {
    reads_per_thread = 20'000;
    rounds = 1;
  }
  for (int port = 1; port <= 4; ++port) {
    if (!open_and_authenticate(port)) {
      std::fprintf(stderr, "cannot open and authenticate the simulated card on port %d\n", port);
      return 1;
    }
  }
  // The two ways take turns, so that the machine's drift weighs on both alike.
  const int ways[] = {1, 4};
  std::vector<double> rates[2];
  for (int round = 0; round < rounds; ++round) {
    for (int way = 0; way < 2; ++way) {
      double seconds = 0;
      if (!read_blocks(ways[way], &seconds)) {
        std::fprintf(stderr, "a block read failed\n");
        return 1;
      }
      rates[way].push_back(ways[way] * static_cast<double>(reads_per_thread) / seconds);
    }
  }
  for (int way = 0; way < 2; ++way) {
    std::sort(rates[way].begin(), rates[way].end());
    std::printf("SIMULATOR,%d,%.0f\n", ways[way], rates[way][rounds / 2]);
  }
  for (int port = 1; port <= 4; ++port) qo_exit(port);
  return 0;
}
