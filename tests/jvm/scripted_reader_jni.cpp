// JNI access to the scripted reader for the JVM tests (test code: any JNI function is fair).
#include <jni.h>

#include "scripted_reader.h"

extern "C" {

JNIEXPORT void JNICALL Java_qorv_testing_ScriptedReader_reset(JNIEnv*, jclass) { scripted_reset(); }

JNIEXPORT void JNICALL Java_qorv_testing_ScriptedReader_returns(JNIEnv*, jclass, jint status) {
  scripted_return(status);
}

// The jint's 32 bits are reinterpreted as unsigned, so a negative Java int such as -1 reaches the
// script as 0xFFFFFFFF.
JNIEXPORT void JNICALL Java_qorv_testing_ScriptedReader_writesValue(JNIEnv*, jclass, jint value) {
  scripted_write_value(static_cast<uint32_t>(value));
}

JNIEXPORT void JNICALL Java_qorv_testing_ScriptedReader_writesReplyLength(JNIEnv*, jclass,
                                                                          jint length) {
  // Only the low 8 bits survive the cast: a Java length of 256 arrives as 0, and 300 arrives as
  // 44.
  scripted_write_reply_length(static_cast<uint8_t>(length));
}

JNIEXPORT void JNICALL Java_qorv_testing_ScriptedReader_writesBytes(JNIEnv* env, jclass,
                                                                    jbyteArray bytes) {
  uint8_t copy[SCRIPTED_BUFFER_SIZE] = {};
  jsize count = env->GetArrayLength(bytes);
  // Longer Java arrays are cut to SCRIPTED_BUFFER_SIZE so the copy fits the fixed stack buffer;
  // the excess elements never reach the script.
  if (count > SCRIPTED_BUFFER_SIZE) count = SCRIPTED_BUFFER_SIZE;
  env->GetByteArrayRegion(bytes, 0, count, reinterpret_cast<jbyte*>(copy));
  scripted_write_bytes(copy, count);
}

JNIEXPORT jint JNICALL Java_qorv_testing_ScriptedReader_callCount(JNIEnv*, jclass) {
  return scripted_call_count();
}

JNIEXPORT jstring JNICALL Java_qorv_testing_ScriptedReader_lastFunction(JNIEnv* env, jclass) {
  return env->NewStringUTF(scripted_last_function());
}

JNIEXPORT jlongArray JNICALL Java_qorv_testing_ScriptedReader_lastScalars(JNIEnv* env, jclass) {
  const jsize count = scripted_last_scalar_count();
  // The loop depends on scripted_last_scalar_count never exceeding SCRIPTED_MAX_SCALARS, the size
  // of this local array.
  jlong scalars[SCRIPTED_MAX_SCALARS] = {};
  for (jsize i = 0; i < count; ++i) scalars[i] = scripted_last_scalar(i);
  jlongArray array = env->NewLongArray(count);
  // If NewLongArray fails it returns null with an exception pending; that null goes back to Java
  // and no region is written.
  if (array != nullptr) env->SetLongArrayRegion(array, 0, count, scalars);
  return array;
}

JNIEXPORT jbyteArray JNICALL Java_qorv_testing_ScriptedReader_lastBuffer(JNIEnv* env, jclass,
                                                                        jint index) {
  uint8_t buffer[SCRIPTED_BUFFER_SIZE];
  scripted_last_buffer(index, buffer);
  // The Java array is always SCRIPTED_BUFFER_SIZE long, however many of those bytes the library
  // used.
  jbyteArray array = env->NewByteArray(SCRIPTED_BUFFER_SIZE);
  if (array != nullptr) {
    env->SetByteArrayRegion(array, 0, SCRIPTED_BUFFER_SIZE, reinterpret_cast<jbyte*>(buffer));
  }
  return array;
}

}  // extern "C"
