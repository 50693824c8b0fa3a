// A fuzz input read from the front, a byte at a time, so that seeds can be written by hand; an
// input that runs out reads as zeros.
#ifndef JAVATQ640_FUZZ_INPUT_H
#define JAVATQ640_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Four bytes, most significant first.
  int32_t int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return static_cast<int32_t>(value);
  }
  // Mostly a byte's value, sometimes any 32-bit value.
  int32_t number() {
    const uint8_t kind = byte();
    return kind < 0xC0 ? byte() : int32();
  }
  void bytes(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

#endif  // JAVATQ640_FUZZ_INPUT_H
