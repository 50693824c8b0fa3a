// The native methods of qorv.SimulatorControl: each carries its Java arguments to one function of
// the simulated reader's control surface (qorvsim.h) and its status back, as carefully as the
// bridge: a null array where one is needed, or one of a length the control surface refuses, is
// refused (QORVSIM_BAD_ARGUMENT) from its reference and length before any element is acquired, so
// no array is copied only to be refused; an acquisition that fails refuses the call, and nothing
// more is asked of the JVM but releases; every array acquired is released once, in mode 0, input
// arrays unchanged. No exception crosses into Java.
#include <jni.h>

#include <cstdint>

#include "qorv_SimulatorControl.h"
#include "qorvsim.h"

namespace {

// A Java byte array's elements, held while in scope and released once in mode 0 (input
// elements go back as they came).
class HeldBytes {
 public:
  // A null array never reaches the JNI: the elements stay null, so held() is false without any
  // call. Callers that allow null tell the two cases apart by testing the reference itself.
  HeldBytes(JNIEnv* env, jbyteArray array)
      : env_(env), array_(array), elements_(array == nullptr ? nullptr : env->GetByteArrayElements(array, nullptr)) {}
  // Mode 0 copies the elements back when they were a copy, then frees them. An array given to a
  // control function to fill gets its bytes in Java this way.
  ~HeldBytes() {
    if (elements_ != nullptr) env_->ReleaseByteArrayElements(array_, elements_, 0);
  }
  // Copying is deleted so that the elements can be released only once.
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  bool held() const { return elements_ != nullptr; }
  // jbyte is signed; the control surface takes the same bytes as unsigned.
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(elements_); }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* elements_;
};

constexpr jint kRefused = QORVSIM_BAD_ARGUMENT;
// kNoArray is negative, so it can never be a real length, and every length_within(…, 0, …) test
// refuses a missing array.
constexpr jint kNoArray = -1;

// The array's length, or kNoArray for none.
jint length_of(JNIEnv* env, jarray array) { return array == nullptr ? kNoArray : env->GetArrayLength(array); }

bool length_within(jint length, jint least, jint most) { return length >= least && length <= most; }

}  // namespace

extern "C" {

// Calls without arrays or strings pass their arguments and the status straight through; only array
// and string arguments need checking here.
JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_attach(JNIEnv*, jclass, jint port) {
  return qorvsim_attach(port);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_detach(JNIEnv*, jclass, jint port) {
  return qorvsim_detach(port);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addMemoryCard(JNIEnv* env, jclass, jint port, jint kilobytes,
                                                                 jbyteArray uid) {
  // The length must be exactly QORVSIM_UID_BYTES: a longer array is refused too, not cut.
  if (length_of(env, uid) != QORVSIM_UID_BYTES) return kRefused;
  HeldBytes held(env, uid);
  if (!held.held()) return kRefused;
  return qorvsim_add_memory_card(port, kilobytes, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addMemoryCardImage(JNIEnv* env, jclass, jint port,
                                                                      jbyteArray content, jbyteArray error) {
  const jint length = length_of(env, content);
  const jint capacity = length_of(env, error);
  // The content may be empty but not missing. The error array may have any length, even zero, and
  // that length goes as the capacity.
  if (!length_within(length, 0, QORVSIM_LONGEST_IMAGE) || capacity == kNoArray) return kRefused;
  HeldBytes image(env, content);
  if (!image.held()) return kRefused;
  // If the error array cannot be acquired, returning runs image's destructor, so the content
  // already held is still released.
  HeldBytes text(env, error);
  if (!text.held()) return kRefused;
  return qorvsim_add_memory_card_image(port, image.bytes(), length, reinterpret_cast<char*>(text.bytes()), capacity);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addCpuCard(JNIEnv* env, jclass, jint port,
                                                              jboolean standard_files, jbyteArray historical) {
  const jint length = length_of(env, historical);
  // A null array is allowed and leaves HeldBytes untouched; only a present array is checked
  // against the limit.
  if (historical != nullptr && !length_within(length, 0, QORVSIM_MOST_HISTORICAL_BYTES)) return kRefused;
  HeldBytes held(env, historical);
  if (historical != nullptr && !held.held()) return kRefused;
  // For a null array, bytes() is null and the length passed is 0 rather than kNoArray.
  return qorvsim_add_cpu_card(port, standard_files ? 1 : 0, held.bytes(), historical == nullptr ? 0 : length);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_addCpuFile(JNIEnv* env, jclass, jint port, jint card, jint id,
                                                              jint parent, jboolean dedicated, jint short_id,
                                                              jbyteArray name, jbyteArray content) {
  const jint name_length = length_of(env, name);
  const jint content_length = length_of(env, content);
  // Both name and content must be present, though either may be empty: a null one's kNoArray fails
  // the lower bound.
  if (!length_within(name_length, 0, QORVSIM_LONGEST_DF_NAME) ||
      !length_within(content_length, 0, QORVSIM_LONGEST_EF)) {
    return kRefused;
  }
  HeldBytes held_name(env, name);
  if (!held_name.held()) return kRefused;
  HeldBytes held_content(env, content);
  if (!held_content.held()) return kRefused;
  return qorvsim_add_cpu_file(port, card, id, parent, dedicated ? 1 : 0, short_id, held_name.bytes(), name_length,
                              held_content.bytes(), content_length);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_readBlock(JNIEnv* env, jclass, jint port, jint card, jint block,
                                                             jbyteArray data) {
  // The array must hold at least a block, whereas writeBlock wants exactly one; a null array's
  // negative kNoArray falls below this.
  if (length_of(env, data) < QORVSIM_BLOCK_BYTES) return kRefused;
  HeldBytes held(env, data);
  if (!held.held()) return kRefused;
  return qorvsim_read_block(port, card, block, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_writeBlock(JNIEnv* env, jclass, jint port, jint card, jint block,
                                                              jbyteArray data) {
  if (length_of(env, data) != QORVSIM_BLOCK_BYTES) return kRefused;
  HeldBytes held(env, data);
  if (!held.held()) return kRefused;
  return qorvsim_write_block(port, card, block, held.bytes());
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_cardImage(JNIEnv* env, jclass, jint port, jint card, jint form,
                                                             jbyteArray out) {
  // There is no length limit, and null is allowed: a null out goes as a null pointer with a
  // capacity of 0.
  const jint capacity = length_of(env, out);
  HeldBytes held(env, out);
  if (out != nullptr && !held.held()) return kRefused;
  return qorvsim_card_image(port, card, form, held.bytes(), out == nullptr ? 0 : capacity);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_readFile(JNIEnv* env, jclass, jint port, jint card, jint id,
                                                            jbyteArray out) {
  // out is handled just as in cardImage.
  const jint capacity = length_of(env, out);
  HeldBytes held(env, out);
  if (out != nullptr && !held.held()) return kRefused;
  return qorvsim_read_file(port, card, id, held.bytes(), out == nullptr ? 0 : capacity);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_inField(JNIEnv*, jclass, jint port, jint card) {
  return qorvsim_in_field(port, card);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_schedule(JNIEnv* env, jclass, jint port, jint card, jint action,
                                                            jint after_calls, jstring during, jint outcome,
                                                            jint torn_bytes) {
  // A reader function's name: "qo_cpuapdusource", the longest, has 16 characters.
  char function[24] = {};
  // The name is optional; without one, qorvsim_schedule receives a null pointer.
  if (during != nullptr) {
    const jsize length = env->GetStringLength(during);
    // Equal UTF-16 and modified-UTF-8 lengths mean every character takes one byte, so a name with
    // any non-ASCII character, or with U+0000 (two bytes in modified UTF-8), is refused. Keeping
    // the length below sizeof function leaves a zero after the copied characters: a 16-character
    // name fills bytes 0..15, and byte 16 stays 0.
    if (length < 1 || length >= static_cast<jsize>(sizeof function) ||
        env->GetStringUTFLength(during) != length) {
      return kRefused;
    }
    env->GetStringUTFRegion(during, 0, length, function);
    // A failed copy leaves an exception pending, and the call is refused without using the buffer.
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
  // jboolean is an unsigned char, so any nonzero value becomes 1.
  return qorvsim_set_clock(port, seconds, held ? 1 : 0);
}

JNIEXPORT jint JNICALL Java_qorv_SimulatorControl_advanceClock(JNIEnv*, jclass, jint port, jlong seconds) {
  return qorvsim_advance_clock(port, seconds);
}

JNIEXPORT jlong JNICALL Java_qorv_SimulatorControl_clock(JNIEnv*, jclass, jint port) {
  return qorvsim_clock(port);
}

}  // extern "C"
