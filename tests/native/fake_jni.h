// A JNIEnv that behaves like HotSpot's for the array functions the bridge and the simulator's
// control library use, and the string functions the latter uses: an acquisition hands out a
// copy, a release in mode 0 copies it back and frees it. It records every array call in order,
// can be told to fail an acquisition, and reports as a problem a release of something never
// acquired, a second release, a release in another mode, a write past the end of a copy (under
// AddressSanitizer, any access past it), a call with a null array, an acquisition never
// released, or a call after a failed acquisition other than a release or an exception check (a
// failed acquisition leaves an OutOfMemoryError pending, which most JNI functions must not meet).
#ifndef JAVATQ640_TESTS_FAKE_JNI_H
#define JAVATQ640_TESTS_FAKE_JNI_H

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakejni {

enum class Op { Length, Acquire, FailedAcquire, Release };

struct Event {
  Op op;
  int array;  // the id handed out when the array was made, in order from 1
  jint mode;  // for Release
};

class FakeJvm {
 public:
  // Each problem is recorded, and handed to `reporter` as well when there is one.
  using Reporter = void (*)(const std::string& problem);
  explicit FakeJvm(Reporter reporter = nullptr);
  ~FakeJvm();  // reports any acquisition still outstanding
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  JNIEnv* env() { return &binding_.env; }

  jbyteArray bytes(std::vector<jbyte> values);
  jcharArray chars(std::vector<jchar> values);
  jshortArray shorts(std::vector<jshort> values);
  jintArray ints(std::vector<jint> values);

  // A Java string of these UTF-16 code units.
  jstring string(std::u16string text);

  std::vector<jbyte> values(jbyteArray array) const;
  std::vector<jchar> values(jcharArray array) const;
  std::vector<jshort> values(jshortArray array) const;
  std::vector<jint> values(jintArray array) const;

  // Every later acquisition of `array` fails, as an out-of-memory acquisition does.
  void fail_acquisitions_of(jarray array);

  int id_of(jarray array) const;
  // Ids of the arrays whose elements differ from those they were made with.
  std::vector<int> changed_arrays() const;
  const std::vector<Event>& events() const { return events_; }
  const std::vector<std::string>& problems() const { return problems_; }
  int acquisitions() const;
  int outstanding() const { return outstanding_; }
  // One line per event, for failure messages: "length #1, acquire #1, release #1 mode 0".
  std::string trace() const;

  struct Array;  // the storage behind one Java array

 private:
  struct Binding {
    JNIEnv env;
    FakeJvm* jvm;
  };
  static FakeJvm& of(JNIEnv* env) { return *reinterpret_cast<Binding*>(env)->jvm; }
  Array* array_of(jarray array) const;
  jarray add(int element_size, const void* values, size_t count);
  void* acquire(jarray array, int element_size);
  void release(jarray array, void* elements, jint mode, int element_size);
  void problem(const std::string& text);

  static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array);
  static jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* is_copy);
  static void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                               jint mode);
  static jsize JNICALL GetStringLength(JNIEnv* env, jstring string);
  static jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring string);
  static void JNICALL GetStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length,
                                         char* buffer);
  static jboolean JNICALL ExceptionCheck(JNIEnv* env);
  // A problem when a failed acquisition left its exception pending.
  void check_no_exception(const char* call);
  static jchar* JNICALL GetCharArrayElements(JNIEnv* env, jcharArray array, jboolean* is_copy);
  static void JNICALL ReleaseCharArrayElements(JNIEnv* env, jcharArray array, jchar* elements,
                                               jint mode);
  static jshort* JNICALL GetShortArrayElements(JNIEnv* env, jshortArray array, jboolean* is_copy);
  static void JNICALL ReleaseShortArrayElements(JNIEnv* env, jshortArray array,
                                                jshort* elements, jint mode);
  static jint* JNICALL GetIntArrayElements(JNIEnv* env, jintArray array, jboolean* is_copy);
  static void JNICALL ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                              jint mode);

  JNINativeInterface_ table_{};
  Binding binding_{};
  std::vector<std::unique_ptr<Array>> arrays_;
  std::vector<std::unique_ptr<std::u16string>> strings_;
  bool exception_pending_ = false;
  std::vector<Event> events_;
  std::vector<std::string> problems_;
  Reporter reporter_;
  int outstanding_ = 0;
};

}  // namespace fakejni

#endif  // JAVATQ640_TESTS_FAKE_JNI_H
