// The bridge's own share of a call: the seven benchmarked methods over a minimal JNIEnv that
// copies array elements in and out of preallocated space (a JVM does the same, with an
// allocation besides), and a reader library that does nothing. What remains is the bridge's
// checks, buffer zero-fills and copy loops.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bridge.h"
#include "qorv_JavaTQ640.h"

namespace {

// A jarray handle in these benchmarks is the address of one of these, cast, so only arrays made by
// CopyingJvm may be passed; both vectors hold length times element_size bytes.
struct BenchArray {
  jsize length;
  size_t element_size;
  std::vector<unsigned char> java;  // the array's elements
  std::vector<unsigned char> copy;  // what an acquisition hands out
};

BenchArray* array_of(jarray array) { return reinterpret_cast<BenchArray*>(array); }

// Every acquisition copies the whole array into copy and hands that out, so its cost grows with
// the array's length, not with the count the bridge uses.
void* acquire(jarray array) {
  BenchArray* a = array_of(array);
  std::memcpy(a->copy.data(), a->java.data(), a->java.size());
  return a->copy.data();
}

void release(jarray array, jint mode) {
  BenchArray* a = array_of(array);
  // Mode 0, which the bridge always uses, copies the whole array back; nothing is freed, so copy
  // is reused by the next acquisition.
  if (mode != JNI_ABORT) std::memcpy(a->java.data(), a->copy.data(), a->java.size());
}

jsize JNICALL length(JNIEnv*, jarray array) { return array_of(array)->length; }
jchar* JNICALL get_chars(JNIEnv*, jcharArray array, jboolean*) { return static_cast<jchar*>(acquire(array)); }
void JNICALL release_chars(JNIEnv*, jcharArray array, jchar*, jint mode) { release(array, mode); }
jshort* JNICALL get_shorts(JNIEnv*, jshortArray array, jboolean*) { return static_cast<jshort*>(acquire(array)); }
void JNICALL release_shorts(JNIEnv*, jshortArray array, jshort*, jint mode) { release(array, mode); }
jint* JNICALL get_ints(JNIEnv*, jintArray array, jboolean*) { return static_cast<jint*>(acquire(array)); }
void JNICALL release_ints(JNIEnv*, jintArray array, jint*, jint mode) { release(array, mode); }

class CopyingJvm {
 public:
  // Only the seven entries these paths use are set; the rest of table_ stays null from its
  // value-initialization, so the bridge must call no other JNI function here.
  CopyingJvm() {
    table_.GetArrayLength = length;
    table_.GetCharArrayElements = get_chars;
    table_.ReleaseCharArrayElements = release_chars;
    table_.GetShortArrayElements = get_shorts;
    table_.ReleaseShortArrayElements = release_shorts;
    table_.GetIntArrayElements = get_ints;
    table_.ReleaseIntArrayElements = release_ints;
    // env_ points at table_ inside this object, so the JNIEnv handed out by env() depends on this
    // object staying where it is.
    env_.functions = &table_;
  }
  JNIEnv* env() { return &env_; }
  template <typename JArray, typename Element>
  JArray make(jsize count) {
    arrays_.push_back(new BenchArray{count, sizeof(Element), std::vector<unsigned char>(count * sizeof(Element)),
                                     std::vector<unsigned char>(count * sizeof(Element))});
    return reinterpret_cast<JArray>(arrays_.back());
  }
  jcharArray chars(jsize count) { return make<jcharArray, jchar>(count); }
  ~CopyingJvm() {
    for (BenchArray* array : arrays_) delete array;
  }

 private:
  JNINativeInterface_ table_{};
  JNIEnv env_{};
  std::vector<BenchArray*> arrays_;
};

void halt(benchmark::State& state) {
  // Each benchmark builds its arrays once, outside the timed loop, so iterations time the bridge
  // call and the fake JVM's copies; DoNotOptimize keeps the returned status.
  CopyingJvm jvm;
  for (auto _ : state) benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1halt(jvm.env(), nullptr, 1));
}

void card(benchmark::State& state) {
  CopyingJvm jvm;
  jintArray cell = jvm.make<jintArray, jint>(1);
  for (auto _ : state) benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1card(jvm.env(), nullptr, 1, 1, cell));
}

void write(benchmark::State& state) {
  CopyingJvm jvm;
  jcharArray data = jvm.chars(16);
  for (auto _ : state) benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1write(jvm.env(), nullptr, 1, 4, data));
}

void read(benchmark::State& state) {
  CopyingJvm jvm;
  jcharArray data = jvm.chars(16);
  for (auto _ : state) benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1read(jvm.env(), nullptr, 1, 4, data));
}

void srd_eeprom_256(benchmark::State& state) {
  CopyingJvm jvm;
  jcharArray data = jvm.chars(256);
  for (auto _ : state) {
    // A count of 256 equals the array's length, so the counted checks pass and store_bytes writes
    // all 256 elements.
    benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1srd_1eeprom(jvm.env(), nullptr, 1, 0, 256, data));
  }
}

void gettime_7(benchmark::State& state) {
  CopyingJvm jvm;
  jcharArray data = jvm.chars(7);
  for (auto _ : state) benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1gettime(jvm.env(), nullptr, 1, data));
}

void cpuapdu_5_2(benchmark::State& state) {
  CopyingJvm jvm;
  jcharArray command = jvm.chars(5);
  jshortArray cell = jvm.make<jshortArray, jshort>(1);
  jcharArray reply = jvm.chars(2);
  for (auto _ : state) {
    // Count 5 matches the command's length, and the null reader's 2-byte reply fits the 2-element
    // reply array, so each call delivers.
    benchmark::DoNotOptimize(Java_qorv_JavaTQ640_qo_1cpuapdu(jvm.env(), nullptr, 1, 5, command, cell, reply));
  }
}

// The pieces. This file is compiled without the bridge's memset option, so the first clear is the
// `rep stos` GCC inlines by default; the second is the C library's memset the bridge calls.
void clear_buffer_inline(benchmark::State& state) {
  for (auto _ : state) {
    // Constructing the buffer zero-fills its 512 bytes through the default member initializer;
    // DoNotOptimize and ClobberMemory keep that fill from being removed.
    javatq640::TransferBuffer buffer;
    benchmark::DoNotOptimize(buffer.bytes);
    benchmark::ClobberMemory();
  }
}

void clear_buffer_memset(benchmark::State& state) {
  void* (*volatile clear)(void*, int, size_t) = std::memset;  // not inlined, whatever the options
  for (auto _ : state) {
    // The array is left uninitialized so the only writes are the memset's.
    uint8_t bytes[javatq640::kTransferBufferSize];
    clear(bytes, 0, sizeof bytes);
    benchmark::DoNotOptimize(bytes);
    benchmark::ClobberMemory();
  }
}

void store_bytes(benchmark::State& state) {
  // All three counts are below 512, so the zero-tail loop in store_bytes never runs and each
  // iteration writes count elements from the zero buffer.
  const jint count = static_cast<jint>(state.range(0));
  javatq640::TransferBuffer buffer;
  std::vector<jchar> elements(static_cast<size_t>(count));
  for (auto _ : state) {
    javatq640::store_bytes(buffer, count, elements.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(clear_buffer_inline);
BENCHMARK(clear_buffer_memset);
BENCHMARK(store_bytes)->Arg(7)->Arg(16)->Arg(256);
BENCHMARK(halt);
BENCHMARK(card);
BENCHMARK(write);
BENCHMARK(read);
BENCHMARK(srd_eeprom_256);
BENCHMARK(gettime_7);
BENCHMARK(cpuapdu_5_2);
// BENCHMARK_MAIN supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
