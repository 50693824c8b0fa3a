// The reader's own peripherals: beeper, display, brightness and modes, clock, EEPROM.
#include "bridge.h"
#include "qorv32.h"
#include "qorv_JavaTQ640.h"

using namespace javatq640;

extern "C" {

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1beep(JNIEnv*, jclass, jint handle, jint a) {
  // a passes through low_8_bits before qo_beep. setbright and the two mode methods hand their int
  // to the library as given.
  return pass_through(qo_beep, handle, low_8_bits(a));
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1setbright(JNIEnv*, jclass, jint handle, jint a) {
  // The brightness value goes to qo_setbright unchanged.
  return pass_through(qo_setbright, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1ctl_1mode(JNIEnv*, jclass, jint handle, jint a) {
  return pass_through(qo_ctl_mode, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1disp_1mode(JNIEnv*, jclass, jint handle, jint a) {
  // The display mode value goes through the same single-int pass_through as ctl_mode.
  return pass_through(qo_disp_mode, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1disp_1str(JNIEnv* env, jclass, jint handle,
                                                            jcharArray text) {
  // whole_array_input is instantiated with kLongestText for the display string. The two time
  // setters use kTransferBufferSize instead, so text and time carry separate template bounds.
  return whole_array_input<kLongestText>(env, text, qo_disp_str, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1high_1disp(JNIEnv* env, jclass, jint handle,
                                                             jint a, jshort count,
                                                             jcharArray data) {
  // count here is a jshort, while the two EEPROM methods take a jint count. All three route
  // through the counted helpers with the handle and a last.
  return counted_input(env, count, data, qo_high_disp, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1gettime(JNIEnv* env, jclass, jint handle,
                                                          jcharArray data) {
  // whole_array_output takes no template bound, unlike the whole_array_input calls in settime and
  // settimehex.
  return whole_array_output(env, data, qo_gettime, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1gettimehex(JNIEnv* env, jclass, jint handle,
                                                             jcharArray data) {
  // This method has the same shape as gettime and differs only in the library function reached.
  return whole_array_output(env, data, qo_gettimehex, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1settime(JNIEnv* env, jclass, jint handle,
                                                          jcharArray data) {
  // settime and settimehex are both bounded by kTransferBufferSize.
  return whole_array_input<kTransferBufferSize>(env, data, qo_settime, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1settimehex(JNIEnv* env, jclass, jint handle,
                                                             jcharArray data) {
  return whole_array_input<kTransferBufferSize>(env, data, qo_settimehex, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1swr_1eeprom(JNIEnv* env, jclass, jint handle,
                                                              jint a, jint count,
                                                              jcharArray data) {
  // In the Java signature a comes before count, but in the call count and data come first and the
  // handle and a come after the library function.
  return counted_input(env, count, data, qo_swr_eeprom, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1srd_1eeprom(JNIEnv* env, jclass, jint handle,
                                                              jint a, jint count,
                                                              jcharArray data) {
  // The EEPROM read uses counted_output, the reading counterpart of the counted_input used for the
  // EEPROM write.
  return counted_output(env, count, data, qo_srd_eeprom, handle, a);
}

}  // extern "C"
