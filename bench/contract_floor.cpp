// The contract floor: native methods with the bridge's signatures that make exactly the JNI
// calls the bridge must make, in the bridge's order (its length queries, acquisitions and mode-0
// releases), and call the same reader function, but never zero a transfer buffer or copy a byte.
// What the bridge costs above this is its own work.
#include <cstdint>

#include "qorv32.h"
#include "qorv_bench_ContractFloor.h"

namespace {

constexpr jint kTransferBufferSize = 512;

bool holds_at_least(JNIEnv* env, jarray array, jint count) {
  return array != nullptr && env->GetArrayLength(array) >= count;
}

bool fits_transfer_buffer(jint count) { return count >= 0 && count <= kTransferBufferSize; }

// Fixed and counted output: length, acquire, call, release.
template <typename Library>
jshort output(JNIEnv* env, jcharArray data, jint count, Library library) {
  if (!holds_at_least(env, data, count)) return -1;
  jchar* elements = env->GetCharArrayElements(data, nullptr);
  if (elements == nullptr) return -1;
  uint8_t buffer[kTransferBufferSize];  // never filled: the library's output is not delivered
  const jshort status = library(buffer);
  env->ReleaseCharArrayElements(data, elements, 0);
  return status == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1halt(JNIEnv*, jclass, jint handle) {
  return qo_halt(handle);
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1card(JNIEnv* env, jclass, jint handle, jint a,
                                                                jintArray cell) {
  if (!holds_at_least(env, cell, 1)) return -1;
  jint* elements = env->GetIntArrayElements(cell, nullptr);
  if (elements == nullptr) return -1;
  uint32_t value = 0;
  const jshort status = qo_card(handle, a, &value);
  elements[0] = static_cast<jint>(value);  // the result itself, which any binding must deliver
  env->ReleaseIntArrayElements(cell, elements, 0);
  return status;
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1write(JNIEnv* env, jclass, jint handle, jint a,
                                                                 jcharArray data) {
  if (!holds_at_least(env, data, 16)) return -1;
  jchar* elements = env->GetCharArrayElements(data, nullptr);
  if (elements == nullptr) return -1;
  env->ReleaseCharArrayElements(data, elements, 0);
  uint8_t buffer[kTransferBufferSize];  // never filled from the array
  return qo_write(handle, a, buffer);
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1read(JNIEnv* env, jclass, jint handle, jint a,
                                                                jcharArray data) {
  return output(env, data, 16, [&](uint8_t* buffer) { return qo_read(handle, a, buffer); });
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1srd_1eeprom(JNIEnv* env, jclass, jint handle, jint a,
                                                                       jint count, jcharArray data) {
  if (!fits_transfer_buffer(count)) return -1;
  return output(env, data, count, [&](uint8_t* buffer) { return qo_srd_eeprom(handle, a, count, buffer); });
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1gettime(JNIEnv* env, jclass, jint handle,
                                                                   jcharArray data) {
  return output(env, data, 7, [&](uint8_t* buffer) { return qo_gettime(handle, buffer); });
}

JNIEXPORT jshort JNICALL Java_qorv_bench_ContractFloor_qo_1cpuapdu(JNIEnv* env, jclass, jint handle, jshort count,
                                                                   jcharArray command, jshortArray cell,
                                                                   jcharArray reply) {
  if (!fits_transfer_buffer(count) || !holds_at_least(env, command, count) || !holds_at_least(env, cell, 1) ||
      reply == nullptr) {
    return -1;
  }
  jchar* command_elements = env->GetCharArrayElements(command, nullptr);
  if (command_elements == nullptr) return -1;
  env->ReleaseCharArrayElements(command, command_elements, 0);
  const jint capacity = env->GetArrayLength(reply);
  jshort* cell_elements = env->GetShortArrayElements(cell, nullptr);
  if (cell_elements == nullptr) return -1;
  jchar* reply_elements = env->GetCharArrayElements(reply, nullptr);
  if (reply_elements == nullptr) {
    env->ReleaseShortArrayElements(cell, cell_elements, 0);
    return -1;
  }
  uint8_t send[kTransferBufferSize];  // neither buffer is filled or read
  uint8_t receive[kTransferBufferSize];
  uint8_t reply_length = 0;
  const jshort status = qo_cpuapdu(handle, count, send, &reply_length, receive);
  const bool delivered = status == 0 && capacity >= reply_length;
  if (delivered) cell_elements[0] = reply_length;
  env->ReleaseCharArrayElements(reply, reply_elements, 0);
  env->ReleaseShortArrayElements(cell, cell_elements, 0);
  return delivered ? 0 : -1;
}

}  // extern "C"
