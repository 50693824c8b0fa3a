// Empty JNI methods with the bridge's signatures: the cost of a JNI call and nothing else.
#include "qorv_bench_Floor.h"

extern "C" {

// Every parameter is unnamed and the JNIEnv is never used, so no array length is queried and no
// element is acquired; 0 is the status the bridge returns on success.
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1halt(JNIEnv*, jclass, jint) { return 0; }
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1card(JNIEnv*, jclass, jint, jint, jintArray) { return 0; }
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1write(JNIEnv*, jclass, jint, jint, jcharArray) { return 0; }
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1read(JNIEnv*, jclass, jint, jint, jcharArray) { return 0; }
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1srd_1eeprom(JNIEnv*, jclass, jint, jint, jint, jcharArray) { return 0; }
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1gettime(JNIEnv*, jclass, jint, jcharArray) { return 0; }
// The three arrays of the APDU signature are passed in but never touched.
JNIEXPORT jshort JNICALL Java_qorv_bench_Floor_qo_1cpuapdu(JNIEnv*, jclass, jint, jshort, jcharArray, jshortArray, jcharArray) { return 0; }

}  // extern "C"

// The same signatures, acquiring and releasing every array as the bridge does: what the JVM's
// copying of the elements in and out costs.
#include "bridge.h"
#include "qorv_bench_FloorWithArrays.h"

using javatq640::ArrayElements;

extern "C" {

// With no array in its signature, halt does the same as its counterpart in the empty set above.
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1halt(JNIEnv*, jclass, jint) {
  return 0;
}
// The guard acquires cell on construction and releases it in mode 0 as the function returns; no
// length is checked first, unlike the bridge's patterns, and a null array is simply not acquired.
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1card(JNIEnv* env, jclass, jint, jint, jintArray cell) {
  ArrayElements<jintArray> elements(env, cell);
  return 0;
}
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1write(JNIEnv* env, jclass, jint, jint, jcharArray data) {
  ArrayElements<jcharArray> elements(env, data);
  return 0;
}
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1read(JNIEnv* env, jclass, jint, jint, jcharArray data) {
  ArrayElements<jcharArray> elements(env, data);
  return 0;
}
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1srd_1eeprom(JNIEnv* env, jclass, jint, jint, jint, jcharArray data) {
  ArrayElements<jcharArray> elements(env, data);
  return 0;
}
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1gettime(JNIEnv* env, jclass, jint, jcharArray data) {
  ArrayElements<jcharArray> elements(env, data);
  return 0;
}
JNIEXPORT jshort JNICALL Java_qorv_bench_FloorWithArrays_qo_1cpuapdu(JNIEnv* env, jclass, jint, jshort, jcharArray command,
                                                                     jshortArray cell, jcharArray reply) {
  { ArrayElements<jcharArray> elements(env, command); }
  ArrayElements<jshortArray> length(env, cell);
  // Acquired after the cell, the reply is released first when the function returns, as in
  // deliver_sized_reply; that function's length query on the reply is not made here.
  ArrayElements<jcharArray> elements(env, reply);
  return 0;
}

}  // extern "C"
