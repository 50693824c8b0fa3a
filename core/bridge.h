// The bridge's shared terms and its nine transfer patterns.
//
// Every native method is one call of a pattern below: the pattern decides whether the call can
// be carried out, moves bytes between Java arrays and a transfer buffer, calls the reader
// library once and chooses the status. A library function is handed over as a callable along
// with its leading scalar arguments; the pattern appends what it owns (a count, buffers, the
// address of an output local), so every library call keeps its argument order.
//
// Refusals (status -1, library not called, arrays unchanged) are decided from array references,
// lengths and counts before any element is acquired. What is refused:
//   - a null array, or an element acquisition that fails;
//   - a result cell with no element;
//   - a count below 0 or above the transfer buffer's 512 bytes;
//   - whole-array input longer than the transfer buffer (a text must also keep its zero byte).
#ifndef JAVATQ640_CORE_BRIDGE_H
#define JAVATQ640_CORE_BRIDGE_H

#include <jni.h>

#include <cstdint>

namespace javatq640 {

// Returned by the bridge itself for a refusal, or for output the library failed to produce.
constexpr jshort kBridgeFailure = -1;

constexpr jint kTransferBufferSize = 512;

// The longest text that still leaves the terminating zero byte inside the transfer buffer.
constexpr jint kLongestText = kTransferBufferSize - 1;

// Release mode that copies the elements back into the Java array and frees the copy.
constexpr jint kCopyBackAndFree = 0;

// One call's scratch area. It starts zero-filled, so input shorter than the buffer is followed
// by zero bytes, and output bytes the library does not write read as 0.
struct TransferBuffer {
  uint8_t bytes[kTransferBufferSize] = {};
};

// A char[] element carries one byte in its low 8 bits.
inline uint8_t carried_byte(jchar element) { return static_cast<uint8_t>(element & 0xFF); }

inline uint16_t low_8_bits(jint value) { return static_cast<uint16_t>(value & 0xFF); }

// ---------------------------------------------------------------------------------------------
// Java array elements, held for one scope.

template <typename JArray>
struct ArrayAccess;

template <>
struct ArrayAccess<jcharArray> {
  using Element = jchar;
  static Element* acquire(JNIEnv* env, jcharArray array) {
    return env->GetCharArrayElements(array, nullptr);
  }
  static void release(JNIEnv* env, jcharArray array, Element* elements) {
    env->ReleaseCharArrayElements(array, elements, kCopyBackAndFree);
  }
};

template <>
struct ArrayAccess<jshortArray> {
  using Element = jshort;
  static Element* acquire(JNIEnv* env, jshortArray array) {
    return env->GetShortArrayElements(array, nullptr);
  }
  static void release(JNIEnv* env, jshortArray array, Element* elements) {
    env->ReleaseShortArrayElements(array, elements, kCopyBackAndFree);
  }
};

template <>
struct ArrayAccess<jintArray> {
  using Element = jint;
  static Element* acquire(JNIEnv* env, jintArray array) {
    return env->GetIntArrayElements(array, nullptr);
  }
  static void release(JNIEnv* env, jintArray array, Element* elements) {
    env->ReleaseIntArrayElements(array, elements, kCopyBackAndFree);
  }
};

// Acquires an array's elements and releases them exactly once, in mode 0, when the scope ends,
// so every early return is safe. Two guards in one scope release in reverse order.
template <typename JArray>
class ArrayElements {
 public:
  using Element = typename ArrayAccess<JArray>::Element;

  ArrayElements(JNIEnv* env, JArray array)
      : env_(env),
        array_(array),
        elements_(array != nullptr ? ArrayAccess<JArray>::acquire(env, array) : nullptr) {}
  ~ArrayElements() {
    if (elements_ != nullptr) ArrayAccess<JArray>::release(env_, array_, elements_);
  }
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;

  bool acquired() const { return elements_ != nullptr; }
  Element* get() const { return elements_; }
  Element& operator[](jint index) const { return elements_[index]; }

 private:
  JNIEnv* env_;
  JArray array_;
  Element* elements_;
};

// ---------------------------------------------------------------------------------------------
// Checks made before any element is acquired.

// The array's length, or -1 when there is no array.
inline jint length_of(JNIEnv* env, jarray array) {
  return array != nullptr ? env->GetArrayLength(array) : -1;
}

inline bool holds_at_least(JNIEnv* env, jarray array, jint count) {
  return array != nullptr && env->GetArrayLength(array) >= count;
}

inline bool fits_transfer_buffer(jint count) {
  return count >= 0 && count <= kTransferBufferSize;
}

// ---------------------------------------------------------------------------------------------
// Copies between byte-carrier arrays and transfer buffers; counts are checked by the caller.

inline void copy_low_bytes(const jchar* elements, jint count, TransferBuffer& buffer) {
  for (jint i = 0; i < count; ++i) buffer.bytes[i] = carried_byte(elements[i]);
}

// Elements past the end of the buffer receive 0, as bytes the library could not have written.
inline void store_bytes(const TransferBuffer& buffer, jint count, jchar* elements) {
  const jint from_buffer = count < kTransferBufferSize ? count : kTransferBufferSize;
  for (jint i = 0; i < from_buffer; ++i) elements[i] = buffer.bytes[i];
  for (jint i = from_buffer; i < count; ++i) elements[i] = 0;
}

// Acquires `array`, copies the low bytes of its first `count` elements into `buffer`, and
// releases it again, so an input array is never held while the library runs.
inline bool load_input(JNIEnv* env, jcharArray array, jint count, TransferBuffer& buffer) {
  ArrayElements<jcharArray> elements(env, array);
  if (!elements.acquired()) return false;
  copy_low_bytes(elements.get(), count, buffer);
  return true;
}

// The input patterns' common tail: after a load the library's status is returned unchanged.
template <typename Library, typename... Args>
jshort send_input(JNIEnv* env, jcharArray array, jint count, Library library, Args... args) {
  TransferBuffer buffer;
  if (!load_input(env, array, count, buffer)) return kBridgeFailure;
  return library(args..., buffer.bytes);
}

// The output patterns' common tail: `array` is held across the call and receives `count` bytes
// only when the library succeeds; any library failure becomes bridge failure.
template <typename Library, typename... Args>
jshort receive_output(JNIEnv* env, jcharArray array, jint count, Library library, Args... args) {
  TransferBuffer buffer;
  ArrayElements<jcharArray> elements(env, array);
  if (!elements.acquired()) return kBridgeFailure;
  if (library(args..., buffer.bytes) != 0) return kBridgeFailure;
  store_bytes(buffer, count, elements.get());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The nine transfer patterns.

// 1. Pass-through: the scalars in Java order, the library's result unchanged.
template <typename Library, typename... Args>
auto pass_through(Library library, Args... args) {
  return library(args...);
}

// 2. Fixed input of N bytes: library(args..., buffer).
template <jint N, typename Library, typename... Args>
jshort fixed_input(JNIEnv* env, jcharArray array, Library library, Args... args) {
  static_assert(N > 0 && N <= kTransferBufferSize, "a fixed input lies inside the buffer");
  if (!holds_at_least(env, array, N)) return kBridgeFailure;
  return send_input(env, array, N, library, args...);
}

// 3. Fixed output of N bytes: library(args..., buffer).
template <jint N, typename Library, typename... Args>
jshort fixed_output(JNIEnv* env, jcharArray array, Library library, Args... args) {
  static_assert(N > 0 && N <= kTransferBufferSize, "a fixed output lies inside the buffer");
  if (!holds_at_least(env, array, N)) return kBridgeFailure;
  return receive_output(env, array, N, library, args...);
}

// 4. Counted input: library(args..., count, buffer), count as the caller gave it.
template <typename Library, typename... Args>
jshort counted_input(JNIEnv* env, jint count, jcharArray array, Library library, Args... args) {
  if (!fits_transfer_buffer(count) || !holds_at_least(env, array, count)) return kBridgeFailure;
  return send_input(env, array, count, library, args..., count);
}

// 5. Counted output: library(args..., count, buffer); elements from `count` on keep their values.
template <typename Library, typename... Args>
jshort counted_output(JNIEnv* env, jint count, jcharArray array, Library library, Args... args) {
  if (!fits_transfer_buffer(count) || !holds_at_least(env, array, count)) return kBridgeFailure;
  return receive_output(env, array, count, library, args..., count);
}

// 6. Whole-array input of at most Capacity elements: library(args..., buffer).
template <jint Capacity, typename Library, typename... Args>
jshort whole_array_input(JNIEnv* env, jcharArray array, Library library, Args... args) {
  static_assert(Capacity <= kTransferBufferSize, "a whole-array input lies inside the buffer");
  const jint length = length_of(env, array);
  if (length < 0 || length > Capacity) return kBridgeFailure;
  return send_input(env, array, length, library, args...);
}

// 7. Whole-array output: library(args..., buffer); on success every element is written.
template <typename Library, typename... Args>
jshort whole_array_output(JNIEnv* env, jcharArray array, Library library, Args... args) {
  const jint length = length_of(env, array);
  if (length < 0) return kBridgeFailure;
  return receive_output(env, array, length, library, args...);
}

// 8. Cell output: library(args..., &local). Element 0 of the cell receives the local at the
// cell's width whatever the status, and the status is returned unchanged.
struct Value32 {  // all 32 bits, into an int[] cell
  using Local = uint32_t;
  using Cell = jintArray;
  static jint cell_value(Local value) { return static_cast<jint>(value); }
};
struct Value16 {  // the low 16 bits of a 32-bit local, zero-extended into an int[] cell
  using Local = uint32_t;
  using Cell = jintArray;
  static jint cell_value(Local value) { return static_cast<jint>(value & 0xFFFF); }
};
struct Value8 {  // one byte, zero-extended into a short[] cell
  using Local = uint8_t;
  using Cell = jshortArray;
  static jshort cell_value(Local value) { return static_cast<jshort>(value); }
};

template <typename Width, typename Library, typename... Args>
jshort cell_output(JNIEnv* env, typename Width::Cell cell, Library library, Args... args) {
  if (!holds_at_least(env, cell, 1)) return kBridgeFailure;
  ArrayElements<typename Width::Cell> elements(env, cell);
  if (!elements.acquired()) return kBridgeFailure;
  typename Width::Local value = 0;
  const jshort status = library(args..., &value);
  elements[0] = Width::cell_value(value);
  return status;
}

// 9. Sized reply: library(args..., &reply_length, buffer). The reply is delivered whole or not
// at all: the cell and the reply change only when the library succeeds and the reply fits.
inline bool can_take_reply(JNIEnv* env, jshortArray cell, jcharArray reply) {
  return holds_at_least(env, cell, 1) && reply != nullptr;
}

template <typename Library, typename... Args>
jshort deliver_sized_reply(JNIEnv* env, jshortArray cell, jcharArray reply, Library library,
                           Args... args) {
  uint8_t reply_length = 0;
  TransferBuffer buffer;
  const jint capacity = env->GetArrayLength(reply);
  ArrayElements<jshortArray> length_cell(env, cell);
  if (!length_cell.acquired()) return kBridgeFailure;
  ArrayElements<jcharArray> reply_elements(env, reply);  // released before the cell
  if (!reply_elements.acquired()) return kBridgeFailure;
  if (library(args..., &reply_length, buffer.bytes) != 0) return kBridgeFailure;
  if (capacity < reply_length) return kBridgeFailure;
  store_bytes(buffer, reply_length, reply_elements.get());
  length_cell[0] = reply_length;
  return 0;
}

template <typename Library, typename... Args>
jshort sized_reply(JNIEnv* env, jshortArray cell, jcharArray reply, Library library,
                   Args... args) {
  if (!can_take_reply(env, cell, reply)) return kBridgeFailure;
  return deliver_sized_reply(env, cell, reply, library, args...);
}

// Counted input, then sized reply: library(args..., count, send, &reply_length, receive).
// The command is acquired, copied and released before the cell and the reply are acquired.
template <typename Library, typename... Args>
jshort counted_input_then_sized_reply(JNIEnv* env, jint count, jcharArray command,
                                      jshortArray cell, jcharArray reply, Library library,
                                      Args... args) {
  if (!fits_transfer_buffer(count) || !holds_at_least(env, command, count) ||
      !can_take_reply(env, cell, reply)) {
    return kBridgeFailure;
  }
  TransferBuffer send;
  if (!load_input(env, command, count, send)) return kBridgeFailure;
  return deliver_sized_reply(env, cell, reply, library, args..., count, send.bytes);
}

}  // namespace javatq640

#endif  // JAVATQ640_CORE_BRIDGE_H
