// What the reader-function targets share: a transfer buffer whose bytes past what a call may
// write are checked afterwards, and the way a broken rule ends the run.
#ifndef JAVATQ640_FUZZ_CHECKED_CALLS_H
#define JAVATQ640_FUZZ_CHECKED_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The reader functions' largest transfer, and what fills a buffer before a call.
constexpr int kBufferSize = 512;
constexpr uint8_t kCanary = 0xA5;

struct Buffer {
  uint8_t bytes[kBufferSize];
  Buffer() { std::memset(bytes, kCanary, sizeof bytes); }
  // One comparison, not one a byte: the fuzzer traces every comparison a target makes.
  bool untouched_from(size_t start) const {
    static const Buffer fresh;
    return std::memcmp(bytes + start, fresh.bytes + start, kBufferSize - start) == 0;
  }
};

// Ends the run as a finding, naming the call and the rule it broke.
[[noreturn]] inline void broken(const char* call, const std::string& rule) {
  std::fprintf(stderr, "%s: %s\n", call, rule.c_str());
  std::abort();
}

#endif  // JAVATQ640_FUZZ_CHECKED_CALLS_H
