// CPU cards: reset with the card's reply, APDU exchange, power-down.
#include "bridge.h"
#include "qorv32.h"
#include "qorv_JavaTQ640.h"

using namespace javatq640;

extern "C" {

// The exported name binds the static native method qo_cpureset of qorv.JavaTQ640, with "_1"
// standing for the underscore in the Java name. The unnamed jclass is the class a static native
// method receives.
JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1cpureset(JNIEnv* env, jclass, jint handle,
                                                           jshortArray cell, jcharArray reply) {
  // sized_reply receives qo_cpureset and the handle together with the cell and reply arrays, and
  // its jshort result goes back to Java unchanged.
  return sized_reply(env, cell, reply, qo_cpureset, handle);
}

JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1cpuapdu(JNIEnv* env, jclass, jint handle,
                                                          jshort count, jcharArray command,
                                                          jshortArray cell, jcharArray reply) {
  // The caller's count travels with the command array, and cell and reply follow in the order the
  // exported signature gives them.
  return counted_input_then_sized_reply(env, count, command, cell, reply, qo_cpuapdu, handle);
}

// This method uses the same helper as qo_cpuapdu, so the two differ only in the library function
// they reach.
JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1cpuapdusource(JNIEnv* env, jclass, jint handle,
                                                                jshort count, jcharArray command,
                                                                jshortArray cell,
                                                                jcharArray reply) {
  return counted_input_then_sized_reply(env, count, command, cell, reply, qo_cpuapdusource,
                                        handle);
}

// No Java array crosses here, so JNIEnv goes unused and only the handle reaches qo_cpudown.
JNIEXPORT jshort JNICALL Java_qorv_JavaTQ640_qo_1cpudown(JNIEnv*, jclass, jint handle) {
  return pass_through(qo_cpudown, handle);
}

}  // extern "C"
