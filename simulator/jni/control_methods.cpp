// The native methods of qorv.SimulatorControl: each carries its Java arguments to one function of
// the simulated reader's control surface (qorvsim.h) and its status back. A null array where one
// is needed, or one too short, is refused (QORVSIM_BAD_ARGUMENT) without a call; input arrays are
// released unchanged, output arrays with what the call wrote. No exception crosses into Java.
#include <jni.h>

#include <cstdint>

#include "qorv_SimulatorControl.h"
#include "qorvsim.h"

namespace {

// A Java byte array's elements, held while in scope; written back on release only when `output`.
class HeldBytes {
 public:
  HeldBytes(JNIEnv* env, jbyteArray array, bool output)
      : env_(env), array_(array), output_(output),
        elements_(array == nullptr ? nullptr : env->GetByteArrayElements(array, nullptr)),
        length_(elements_ == nullptr ? 0 : env->GetArrayLength(array)) {}
  ~HeldBytes() {
    if (elements_ != nullptr) env_->ReleaseByteArrayElements(array_, elements_, output_ ? 0 : JNI_ABORT);
  }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  bool held() const { return elements_ != nullptr; }
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(elements_); }
  int32_t length() const { return length_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  bool output_;
  jbyte* elements_;
  int32_t length_;
};

constexpr jint kRefused = QORVSIM_BAD_ARGUMENT;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_attach(JNIEnv*, jclass, jint port) {
  return qorvsim_attach(port);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_detach(JNIEnv*, jclass, jint port) {
  return qorvsim_detach(port);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addMemoryCard(JNIEnv* env, jclass, jint port, jint kilobytes,
                                                                 jbyteArray uid) {
  HeldBytes held(env, uid, false);
  if (!held.held() || held.length() != 4) return kRefused;
  return qorvsim_add_memory_card(port, kilobytes, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addMemoryCardImage(JNIEnv* env, jclass, jint port,
                                                                      jbyteArray content, jbyteArray error) {
  HeldBytes image(env, content, false);
  HeldBytes text(env, error, true);
  if (!image.held() || !text.held()) return kRefused;
  return qorvsim_add_memory_card_image(port, image.bytes(), image.length(), reinterpret_cast<char*>(text.bytes()),
                                       text.length());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addCpuCard(JNIEnv* env, jclass, jint port,
                                                              jboolean standard_files, jbyteArray historical) {
  HeldBytes held(env, historical, false);
  if (historical != nullptr && !held.held()) return kRefused;
  return qorvsim_add_cpu_card(port, standard_files ? 1 : 0, historical == nullptr ? nullptr : held.bytes(),
                              held.length());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addCpuFile(JNIEnv* env, jclass, jint port, jint card, jint id,
                                                              jint parent, jboolean dedicated, jint short_id,
                                                              jbyteArray name, jbyteArray content) {
  HeldBytes held_name(env, name, false);
  HeldBytes held_content(env, content, false);
  if (!held_name.held() || !held_content.held()) return kRefused;
  return qorvsim_add_cpu_file(port, card, id, parent, dedicated ? 1 : 0, short_id, held_name.bytes(),
                              held_name.length(), held_content.bytes(), held_content.length());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_readBlock(JNIEnv* env, jclass, jint port, jint card, jint block,
                                                             jbyteArray data) {
  HeldBytes held(env, data, true);
  if (!held.held() || held.length() < 16) return kRefused;
  return qorvsim_read_block(port, card, block, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_writeBlock(JNIEnv* env, jclass, jint port, jint card, jint block,
                                                              jbyteArray data) {
  HeldBytes held(env, data, false);
  if (!held.held() || held.length() != 16) return kRefused;
  return qorvsim_write_block(port, card, block, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_cardImage(JNIEnv* env, jclass, jint port, jint card, jint form,
                                                             jbyteArray out) {
  HeldBytes held(env, out, true);
  if (out != nullptr && !held.held()) return kRefused;
  return qorvsim_card_image(port, card, form, held.bytes(), held.length());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_readFile(JNIEnv* env, jclass, jint port, jint card, jint id,
                                                            jbyteArray out) {
  HeldBytes held(env, out, true);
  if (out != nullptr && !held.held()) return kRefused;
  return qorvsim_read_file(port, card, id, held.bytes(), held.length());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_inField(JNIEnv*, jclass, jint port, jint card) {
  return qorvsim_in_field(port, card);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_schedule(JNIEnv* env, jclass, jint port, jint card, jint action,
                                                            jint after_calls, jstring during, jint outcome,
                                                            jint torn_bytes) {
  // A reader function's name: "qo_cpuapdusource", the longest, has 16 characters.
  char function[24] = {};
  if (during != nullptr) {
    const jsize length = env->GetStringLength(during);
    if (length < 1 || length >= static_cast<jsize>(sizeof function) ||
        env->GetStringUTFLength(during) != length) {
      return kRefused;
    }
    env->GetStringUTFRegion(during, 0, length, function);
    if (env->ExceptionCheck()) return kRefused;
  }
  return qorvsim_schedule(port, card, action, after_calls, during == nullptr ? nullptr : function, outcome,
                          torn_bytes);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_pendingEvents(JNIEnv*, jclass, jint port) {
  return qorvsim_pending_events(port);
}

JNIEXPORT jlong JNICALL Java_qorv_SimulatorControl_calls(JNIEnv*, jclass, jint port) {
  return qorvsim_calls(port);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_setClock(JNIEnv*, jclass, jint port, jlong seconds,
                                                            jboolean held) {
  return qorvsim_set_clock(port, seconds, held ? 1 : 0);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_advanceClock(JNIEnv*, jclass, jint port, jlong seconds) {
  return qorvsim_advance_clock(port, seconds);
}

JNIEXPORT jlong JNICALL Java_qorv_SimulatorControl_clock(JNIEnv*, jclass, jint port) {
  return qorvsim_clock(port);
}

}  // extern "C"
