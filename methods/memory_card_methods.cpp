// Memory cards: the reader handle, card detection, keys, blocks and values.
#include "bridge.h"
#include "qorv32.h"
#include "qorv_JavaTQ640.h"

using namespace javatq640;

extern "C" {

// This is the only method in the file that returns jint and takes no handle. Its a and b reach
// qo_init through pass_through in the order Java gave them.
JNIEXPORT jint JNICALL Java_qorv_JavaTQ640_qo_1init(JNIEnv*, jclass, jint a, jint b) {
  return pass_through(qo_init, a, b);
}

// Only the handle crosses, so no JNIEnv is needed.
JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1exit(JNIEnv*, jclass, jint handle) {
  return pass_through(qo_exit, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1request(JNIEnv* env, jclass, jint handle, jint a,
                                                          jintArray cell) {
  // cell_output is instantiated with Value16 here against a Java int array. anticoll, card and
  // readval use Value32, also against int arrays, and select uses Value8 against a short array.
  // The template argument and the Java array type are therefore chosen separately.
  return cell_output<Value16>(env, cell, qo_request, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1anticoll(JNIEnv* env, jclass, jint handle,
                                                           jint a, jintArray cell) {
  // The anticollision result uses the same Value32 instantiation that card and readval use.
  return cell_output<Value32>(env, cell, qo_anticoll, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1select(JNIEnv* env, jclass, jint handle, jint a,
                                                         jshortArray cell) {
  // select alone passes a jshortArray cell, paired with Value8.
  return cell_output<Value8>(env, cell, qo_select, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1card(JNIEnv* env, jclass, jint handle, jint a,
                                                       jintArray cell) {
  return cell_output<Value32>(env, cell, qo_card, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1halt(JNIEnv*, jclass, jint handle) {
  // halt carries nothing but the handle, like exit.
  return pass_through(qo_halt, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1load_1key(JNIEnv* env, jclass, jint handle,
                                                            jint a, jint b, jcharArray key) {
  // fixed_input is instantiated with 6 for the key, while write uses 16 for its data. a and b
  // follow the handle to qo_load_key in the Java order.
  return fixed_input<6>(env, key, qo_load_key, handle, a, b);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1authentication(JNIEnv*, jclass, jint handle,
                                                                 jint a, jint b) {
  // Only integers cross here, so pass_through is enough, with a and b in the order Java gave them.
  return pass_through(qo_authentication, handle, a, b);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1read(JNIEnv* env, jclass, jint handle, jint a,
                                                       jcharArray data) {
  // fixed_output<16> is the reading counterpart of the fixed_input<16> in write: data is the
  // destination array here and the source there.
  return fixed_output<16>(env, data, qo_read, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1write(JNIEnv* env, jclass, jint handle, jint a,
                                                        jcharArray data) {
  return fixed_input<16>(env, data, qo_write, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1initval(JNIEnv*, jclass, jint handle, jint a,
                                                          jint b) {
  // initval, increment and decrement share the shape (handle, a, b), and each passes straight
  // through.
  return pass_through(qo_initval, handle, a, b);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1readval(JNIEnv* env, jclass, jint handle, jint a,
                                                          jintArray cell) {
  // readval returns its value through the int-array cell with Value32, like anticoll and card.
  return cell_output<Value32>(env, cell, qo_readval, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1increment(JNIEnv*, jclass, jint handle, jint a,
                                                            jint b) {
  return pass_through(qo_increment, handle, a, b);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1decrement(JNIEnv*, jclass, jint handle, jint a,
                                                            jint b) {
  return pass_through(qo_decrement, handle, a, b);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1transfer(JNIEnv*, jclass, jint handle, jint a) {
  // transfer and restore take a single int after the handle.
  return pass_through(qo_transfer, handle, a);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1restore(JNIEnv*, jclass, jint handle, jint a) {
  return pass_through(qo_restore, handle, a);
}

}  // extern "C"
