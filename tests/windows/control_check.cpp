// The real javaTQ640sim.dll, loaded as a JVM loads it with the simulated QORV32.dll beside it,
// called at its exports by name (decorated on 32-bit Windows) through a JNIEnv of this program's
// own: a reader attached, a card made and put in, a write cut by the card leaving so that the
// block is torn, and the clock set and read back with its 64-bit seconds whole. On 32-bit Windows
// a method whose argument bytes disagree with the caller's (a jlong counted as 4) unbalances the
// stack or scrambles the seconds; a control function the DLL imports but QORV32.dll lacks stops
// the load.
// Usage: control_check.exe   (in the folder of javaTQ640sim.dll and the simulated QORV32.dll)
// Exit status: 0 as expected, 1 not, 3 the check could not be set up.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Java arrays and strings as this program hands them to the DLL: a byte array is its bytes.
struct ByteArray {
  std::vector<jbyte> bytes;
};
struct JavaString {
  std::string text;
};

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
  return static_cast<jsize>(reinterpret_cast<ByteArray*>(array)->bytes.size());
}
jbyte* JNICALL GetByteArrayElements(JNIEnv*, jbyteArray array, jboolean* is_copy) {
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  return reinterpret_cast<ByteArray*>(array)->bytes.data();
}
void JNICALL ReleaseByteArrayElements(JNIEnv*, jbyteArray, jbyte*, jint) {}
jsize JNICALL GetStringLength(JNIEnv*, jstring string) {
  return static_cast<jsize>(reinterpret_cast<JavaString*>(string)->text.size());
}
jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string) { return GetStringLength(env, string); }
void JNICALL GetStringUTFRegion(JNIEnv*, jstring string, jsize start, jsize length, char* out) {
  std::memcpy(out, reinterpret_cast<JavaString*>(string)->text.data() + start, static_cast<size_t>(length));
}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return JNI_FALSE; }

int failures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

template <typename Function>
Function method(HMODULE dll, const char* name, int argument_bytes) {
  std::string exported = std::string("Java_qorv_SimulatorControl_") + name;
#if defined(_WIN32) && !defined(_WIN64)
  exported = "_" + exported + "@" + std::to_string(argument_bytes);
#else
  (void)argument_bytes;
#endif
  FARPROC found = GetProcAddress(dll, exported.c_str());
  if (found == nullptr) {
    std::printf("no export %s\n", exported.c_str());
    std::exit(3);
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

int main() {
  HMODULE dll = LoadLibraryA("javaTQ640sim.dll");
  HMODULE reader = GetModuleHandleA("QORV32.dll");
  if (dll == nullptr || reader == nullptr) {
    std::printf("cannot load javaTQ640sim.dll over QORV32.dll (error %lu)\n", GetLastError());
    return 3;
  }
  JNINativeInterface_ table{};
  table.GetArrayLength = GetArrayLength;
  table.GetByteArrayElements = GetByteArrayElements;
  table.ReleaseByteArrayElements = ReleaseByteArrayElements;
  table.GetStringLength = GetStringLength;
  table.GetStringUTFLength = GetStringUTFLength;
  table.GetStringUTFRegion = GetStringUTFRegion;
  table.ExceptionCheck = ExceptionCheck;
  JNIEnv env{};
  env.functions = &table;
  jclass cls = nullptr;

  using PortCall = jint(JNICALL*)(JNIEnv*, jclass, jint);
  using AddMemoryCard = jint(JNICALL*)(JNIEnv*, jclass, jint, jint, jbyteArray);
  using Schedule = jint(JNICALL*)(JNIEnv*, jclass, jint, jint, jint, jint, jstring, jint, jint);
  using BlockCall = jint(JNICALL*)(JNIEnv*, jclass, jint, jint, jint, jbyteArray);
  using SetClock = jint(JNICALL*)(JNIEnv*, jclass, jint, jlong, jboolean);
  using AdvanceClock = jint(JNICALL*)(JNIEnv*, jclass, jint, jlong);
  using Clock = jlong(JNICALL*)(JNIEnv*, jclass, jint);
  const auto attach = method<PortCall>(dll, "attach", 12);
  const auto detach = method<PortCall>(dll, "detach", 12);
  const auto add_memory_card = method<AddMemoryCard>(dll, "addMemoryCard", 20);
  const auto schedule = method<Schedule>(dll, "schedule", 36);
  const auto read_block = method<BlockCall>(dll, "readBlock", 24);
  const auto write_block = method<BlockCall>(dll, "writeBlock", 24);
  const auto set_clock = method<SetClock>(dll, "setClock", 24);
  const auto advance_clock = method<AdvanceClock>(dll, "advanceClock", 20);
  const auto clock = method<Clock>(dll, "clock", 12);
  using Init = int32_t(__stdcall*)(int32_t, int32_t);
  using Card = int16_t(__stdcall*)(int32_t, int32_t, uint32_t*);
  using LoadKey = int16_t(__stdcall*)(int32_t, int32_t, int32_t, uint8_t*);
  using Authentication = int16_t(__stdcall*)(int32_t, int32_t, int32_t);
  using Write = int16_t(__stdcall*)(int32_t, int32_t, uint8_t*);
  const auto qo_init = reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(reader, "qo_init")));
  const auto qo_card = reinterpret_cast<Card>(reinterpret_cast<void*>(GetProcAddress(reader, "qo_card")));
  const auto qo_load_key = reinterpret_cast<LoadKey>(reinterpret_cast<void*>(GetProcAddress(reader, "qo_load_key")));
  const auto qo_authentication =
      reinterpret_cast<Authentication>(reinterpret_cast<void*>(GetProcAddress(reader, "qo_authentication")));
  const auto qo_write = reinterpret_cast<Write>(reinterpret_cast<void*>(GetProcAddress(reader, "qo_write")));
  if (!qo_init || !qo_card || !qo_load_key || !qo_authentication || !qo_write) return 3;

  const jint port = attach(&env, cls, 0);
  expect(port == 17, "attach gives port 17");
  ByteArray uid{{0x01, 0x02, 0x03, 0x04}};
  const jint card = add_memory_card(&env, cls, port, 1, reinterpret_cast<jbyteArray>(&uid));
  expect(card == 0, "the first card is card 0");
  expect(schedule(&env, cls, port, card, 1, 0, nullptr, 0, 0) == 0, "the card goes into the field");
  ByteArray old_block{std::vector<jbyte>(16, 0x11)};
  expect(write_block(&env, cls, port, card, 4, reinterpret_cast<jbyteArray>(&old_block)) == 0, "block 4 written");
  JavaString during{"qo_write"};
  expect(schedule(&env, cls, port, card, 0, 0, reinterpret_cast<jstring>(&during), 3, 6) == 0,
         "the card leaves during the next write, tearing it after 6 bytes");

  uint32_t found = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t data[512] = {};
  std::memset(data, 0x22, 16);
  expect(qo_init(port, 9600) == port, "the program opens the port");
  expect(qo_card(port, 1, &found) == 0 && found == 0x04030201u, "the program finds the card");
  expect(qo_load_key(port, 0, 1, key) == 0 && qo_authentication(port, 0, 1) == 0, "and authenticates sector 1");
  expect(qo_write(port, 4, data) == 1, "the write gets no answer");
  ByteArray block{std::vector<jbyte>(16)};
  expect(read_block(&env, cls, port, card, 4, reinterpret_cast<jbyteArray>(&block)) == 0, "block 4 read");
  expect(block.bytes[5] == 0x22 && block.bytes[6] == 0x11, "block 4 is torn after 6 bytes");

  const jlong seconds = 3155759999LL;  // 2099-12-31 23:59:59, past 2^31
  expect(set_clock(&env, cls, port, seconds, JNI_TRUE) == 0, "the clock is set");
  expect(clock(&env, cls, port) == seconds, "the clock reads its 64-bit seconds back");
  expect(advance_clock(&env, cls, port, -86400LL) == 0 && clock(&env, cls, port) == seconds - 86400,
         "the clock moves back a day");
  expect(detach(&env, cls, port) == 0, "the reader is detached");
  std::printf("%s: %d failed\n", failures == 0 ? "control_check passed" : "control_check FAILED", failures);
  return failures == 0 ? 0 : 1;
}
