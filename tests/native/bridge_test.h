// What the native tests share: a fake JVM, the scripted reader, and the generated JNI header
// through which every method is called as the JVM would call it.
#ifndef JAVATQ640_TESTS_BRIDGE_TEST_H
#define JAVATQ640_TESTS_BRIDGE_TEST_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "qorv_JavaTQ640.h"
#include "scripted_reader.h"

using Buffer = std::array<uint8_t, SCRIPTED_BUFFER_SIZE>;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { scripted_reset(); }

  JNIEnv* env() { return jvm.env(); }

  static std::string last_function() { return scripted_last_function(); }
  static std::vector<int64_t> last_scalars() {
    std::vector<int64_t> scalars;
    for (int32_t i = 0; i < scripted_last_scalar_count(); ++i) {
      scalars.push_back(scripted_last_scalar(i));
    }
    return scalars;
  }
  // The buffer as the library found it when it was called.
  static Buffer last_buffer(int32_t index = 0) {
    Buffer buffer{};
    scripted_last_buffer(index, buffer.data());
    return buffer;
  }
  static void library_writes(std::vector<uint8_t> bytes) {
    scripted_write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  static void fail_test(const std::string& problem) { ADD_FAILURE() << problem; }

  fakejni::FakeJvm jvm{fail_test};
};

// `count` elements 0x100 + first, 0x100 + first + 1, ...: each carries a high byte to be dropped.
inline std::vector<jchar> carriers(size_t count, unsigned first = 0) {
  std::vector<jchar> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<jchar>(0x100 + ((first + i) & 0xFF));
  return values;
}

// A buffer holding `bytes` followed by zeros.
inline Buffer buffer_of(const std::vector<uint8_t>& bytes) {
  Buffer buffer{};
  for (size_t i = 0; i < bytes.size(); ++i) buffer[i] = bytes[i];
  return buffer;
}

inline std::vector<uint8_t> low_bytes(const std::vector<jchar>& elements) {
  std::vector<uint8_t> bytes;
  for (jchar element : elements) bytes.push_back(static_cast<uint8_t>(element & 0xFF));
  return bytes;
}

#endif  // JAVATQ640_TESTS_BRIDGE_TEST_H
