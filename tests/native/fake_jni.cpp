/*
 * Imitates, inside the test process, the parts of a JNI environment that the bridge calls, so
 * native tests can call the JNI methods directly. Tests create arrays and strings through FakeJvm,
 * whose handles are pointers to its own records. The function table sends each JNI call through
 * of(env) to this object's acquire, release or string helpers. Each acquisition hands out a copy
 * followed by guard bytes and is logged as an event; release checks the guard, copies back
 * according to the mode and reports any misuse to the reporter. After a failed acquisition, any
 * further call other than ExceptionCheck is reported, and the destructor reports acquisitions that
 * were never released.
 */
#include "fake_jni.h"

#include <algorithm>
#include <cstring>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
// Set when clang reports AddressSanitizer through __has_feature; the check below covers GCC's
// macro.
#    define FAKE_JNI_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define FAKE_JNI_ASAN 1
#endif
#ifdef FAKE_JNI_ASAN
#  include <sanitizer/asan_interface.h>
#  define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#  define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without the sanitizer these only evaluate their arguments, so a stray write is caught only by
// the guard scan at release, and a stray read is not caught.
#  define POISON(address, size) ((void)(address), (void)(size))
#  define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace fakejni {

namespace {
// Elements past the end of each handed-out copy, filled with a pattern that a write beyond
// the array would change.
constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0xA5;
}  // namespace

// The jarray handed to the bridge is a pointer to one of these records. storage always holds
// length times element_size bytes, and copy is non-empty exactly while the elements are acquired.
struct FakeJvm::Array {
  int id;
  int element_size;
  size_t length;
  std::vector<unsigned char> storage;  // the Java array's elements
  std::vector<unsigned char> original; // the elements it was made with
  std::vector<unsigned char> copy;     // the copy handed out, with its guard bytes; empty if none
  bool fail_acquisitions = false;
};

// Only the JNI functions the bridge is expected to use are installed; binding_ pairs the JNIEnv
// with this FakeJvm so the static callbacks can reach it.
FakeJvm::FakeJvm(Reporter reporter) : reporter_(reporter) {
  table_.GetArrayLength = &FakeJvm::GetArrayLength;
  table_.GetByteArrayElements = &FakeJvm::GetByteArrayElements;
  table_.ReleaseByteArrayElements = &FakeJvm::ReleaseByteArrayElements;
  table_.GetStringLength = &FakeJvm::GetStringLength;
  table_.GetStringUTFLength = &FakeJvm::GetStringUTFLength;
  table_.GetStringUTFRegion = &FakeJvm::GetStringUTFRegion;
  table_.ExceptionCheck = &FakeJvm::ExceptionCheck;
  table_.GetCharArrayElements = &FakeJvm::GetCharArrayElements;
  table_.ReleaseCharArrayElements = &FakeJvm::ReleaseCharArrayElements;
  table_.GetShortArrayElements = &FakeJvm::GetShortArrayElements;
  table_.ReleaseShortArrayElements = &FakeJvm::ReleaseShortArrayElements;
  table_.GetIntArrayElements = &FakeJvm::GetIntArrayElements;
  table_.ReleaseIntArrayElements = &FakeJvm::ReleaseIntArrayElements;
  binding_.env.functions = &table_;
  binding_.jvm = this;
}

FakeJvm::~FakeJvm() {
  // outstanding_ is raised by each acquisition and lowered only by a release that frees the copy,
  // so any nonzero count here is a leak.
  if (outstanding_ != 0) problem("array elements acquired and never released:\n" + trace());
  for (auto& array : arrays_) {
    // Copies that are still out have their guards poisoned, so they are unpoisoned before their
    // vectors are freed.
    if (!array->copy.empty()) UNPOISON(array->copy.data(), array->copy.size());
  }
}

// Problems are both kept and forwarded; BridgeTest passes fail_test, so each one becomes a gtest
// failure without stopping the test.
void FakeJvm::problem(const std::string& text) {
  problems_.push_back(text);
  if (reporter_ != nullptr) reporter_(text);
}

jarray FakeJvm::add(int element_size, const void* values, size_t count) {
  auto array = std::make_unique<Array>();
  // Ids start at 1 and follow creation order, which the call-order tests rely on when they expect
  // a later array to have the next id.
  array->id = static_cast<int>(arrays_.size()) + 1;
  array->element_size = element_size;
  array->length = count;
  array->storage.resize(count * element_size);
  // The copy is skipped for an empty array because the data pointer of an empty vector may be
  // null.
  if (count != 0) std::memcpy(array->storage.data(), values, count * element_size);
  // A snapshot of the creation-time contents that changed_arrays compares against.
  array->original = array->storage;
  arrays_.push_back(std::move(array));
  return reinterpret_cast<jarray>(arrays_.back().get());
}

jbyteArray FakeJvm::bytes(std::vector<jbyte> values) {
  return static_cast<jbyteArray>(add(sizeof(jbyte), values.data(), values.size()));
}
jcharArray FakeJvm::chars(std::vector<jchar> values) {
  return static_cast<jcharArray>(add(sizeof(jchar), values.data(), values.size()));
}
jshortArray FakeJvm::shorts(std::vector<jshort> values) {
  return static_cast<jshortArray>(add(sizeof(jshort), values.data(), values.size()));
}
jintArray FakeJvm::ints(std::vector<jint> values) {
  return static_cast<jintArray>(add(sizeof(jint), values.data(), values.size()));
}

template <typename T>
static std::vector<T> read_back(const std::vector<unsigned char>& storage) {
  // Rebuilds typed elements from the raw bytes; for example, 6 bytes read as jshort give 3 values.
  std::vector<T> values(storage.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), storage.data(), storage.size());
  return values;
}
jstring FakeJvm::string(std::u16string text) {
  // Each string is kept alive in strings_ for the FakeJvm's lifetime, and its handle is the
  // address of that u16string.
  strings_.push_back(std::make_unique<std::u16string>(std::move(text)));
  return reinterpret_cast<jstring>(strings_.back().get());
}

std::vector<jbyte> FakeJvm::values(jbyteArray array) const {
  return read_back<jbyte>(array_of(array)->storage);
}
std::vector<jchar> FakeJvm::values(jcharArray array) const {
  return read_back<jchar>(array_of(array)->storage);
}
std::vector<jshort> FakeJvm::values(jshortArray array) const {
  return read_back<jshort>(array_of(array)->storage);
}
std::vector<jint> FakeJvm::values(jintArray array) const {
  return read_back<jint>(array_of(array)->storage);
}

void FakeJvm::fail_acquisitions_of(jarray array) { array_of(array)->fail_acquisitions = true; }

int FakeJvm::id_of(jarray array) const { return array_of(array)->id; }

std::vector<int> FakeJvm::changed_arrays() const {
  std::vector<int> changed;
  for (const auto& array : arrays_) {
    // Arrays are compared with their creation-time contents, so an array written back with
    // identical values counts as unchanged.
    if (array->storage != array->original) changed.push_back(array->id);
  }
  return changed;
}

int FakeJvm::acquisitions() const {
  int count = 0;
  for (const Event& event : events_) count += event.op == Op::Acquire ? 1 : 0;
  return count;
}

std::string FakeJvm::trace() const {
  // Indexed by the Op value, so this list must stay in the order Length, Acquire, FailedAcquire,
  // Release.
  static const char* const names[] = {"length", "acquire", "failed acquire", "release"};
  std::string text;
  for (const Event& event : events_) {
    text += std::string(names[static_cast<int>(event.op)]) + " #" + std::to_string(event.array);
    if (event.op == Op::Release) text += " mode " + std::to_string(event.mode);
    text += "\n";
  }
  return text;
}

FakeJvm::Array* FakeJvm::array_of(jarray array) const {
  // The handle is not checked, so it must come from this FakeJvm.
  return reinterpret_cast<Array*>(array);
}

void FakeJvm::check_no_exception(const char* call) {
  if (exception_pending_) problem(std::string(call) + " called with the exception of a failed acquisition pending");
}

// Problems are reported in order of severity: a null array returns null, and a wrong element size
// is reported but the acquisition continues. A flagged array logs a failed acquisition, leaves an
// exception pending and returns null, and a second acquisition while a copy is out also returns
// null.
void* FakeJvm::acquire(jarray array, int element_size) {
  check_no_exception("an acquisition");
  if (array == nullptr) {
    problem("array elements asked for a null array");
    return nullptr;
  }
  Array* target = array_of(array);
  if (target->element_size != element_size) problem("elements asked for with the wrong type");
  if (target->fail_acquisitions) {
    events_.push_back({Op::FailedAcquire, target->id, 0});
    exception_pending_ = true;
    return nullptr;
  }
  if (!target->copy.empty()) {
    problem("array #" + std::to_string(target->id) + " acquired twice at once");
    return nullptr;
  }
  events_.push_back({Op::Acquire, target->id, 0});
  target->copy.assign(target->storage.begin(), target->storage.end());
  // The copy is the elements followed by 64 guard bytes; for 3 jints that is 12 bytes plus 64, for
  // 76 in all.
  target->copy.resize(target->storage.size() + kGuardBytes, kGuardByte);
  // Under AddressSanitizer any access to the guard is reported where it happens.
  POISON(target->copy.data() + target->storage.size(), kGuardBytes);
  // Counted only for successful acquisitions, which are the ones a release must match.
  ++outstanding_;
  return target->copy.data();
}

void FakeJvm::release(jarray array, void* elements, jint mode, int element_size) {
  if (array == nullptr) {
    problem("array elements released for a null array");
    return;
  }
  Array* target = array_of(array);
  const std::string name = "array #" + std::to_string(target->id);
  // The release is logged before any check, so even a mismatched release appears in the trace.
  events_.push_back({Op::Release, target->id, mode});
  if (target->element_size != element_size) problem("elements released with the wrong type");
  // The pointer must be the very copy handed out; otherwise nothing is copied back and
  // outstanding_ is left unchanged.
  if (target->copy.empty() || elements != target->copy.data()) {
    problem(name + " released without a matching acquisition");
    return;
  }
  // Any mode other than 0 is reported but still carried out, so JNI_COMMIT and JNI_ABORT behave as
  // the JNI defines them.
  if (mode != 0) problem(name + " released in mode " + std::to_string(mode));
  UNPOISON(target->copy.data() + target->storage.size(), kGuardBytes);
  // The guard is unpoisoned first so the scan can read it, and the scan stops at the first changed
  // byte, reporting the overrun once.
  for (size_t i = target->storage.size(); i < target->copy.size(); ++i) {
    if (target->copy[i] != kGuardByte) {
      problem("write past the end of " + name + " (length " + std::to_string(target->length) + ")");
      break;
    }
  }
  if (mode == 0 || mode == JNI_COMMIT) {
    std::copy_n(target->copy.begin(), target->storage.size(), target->storage.begin());
  }
  // JNI_COMMIT keeps the copy acquired, so its guard is poisoned again; every other mode frees the
  // copy and ends the acquisition.
  if (mode == JNI_COMMIT) {
    POISON(target->copy.data() + target->storage.size(), kGuardBytes);
  } else {
    target->copy.clear();
    --outstanding_;
  }
}

jsize JNICALL FakeJvm::GetArrayLength(JNIEnv* env, jarray array) {
  FakeJvm& jvm = of(env);
  jvm.check_no_exception("GetArrayLength");
  if (array == nullptr) {
    jvm.problem("length asked of a null array");
    return 0;
  }
  // Length queries are logged as events, which the order tests filter out.
  jvm.events_.push_back({Op::Length, jvm.array_of(array)->id, 0});
  return static_cast<jsize>(jvm.array_of(array)->length);
}

jbyte* JNICALL FakeJvm::GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean*) {
  return static_cast<jbyte*>(of(env).acquire(array, sizeof(jbyte)));
}
void JNICALL FakeJvm::ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                               jint mode) {
  of(env).release(array, elements, mode, sizeof(jbyte));
}

namespace {
// Bytes of a UTF-16 code unit in modified UTF-8: 0 takes two, as the JVM encodes it.
size_t modified_utf8_length(char16_t unit) {
  // A zero unit takes two bytes, as the JVM encodes it, and each half of a surrogate pair counts
  // as its own three-byte unit.
  if (unit != 0 && unit < 0x80) return 1;
  return unit < 0x800 ? 2 : 3;
}
}  // namespace

jsize JNICALL FakeJvm::GetStringLength(JNIEnv* env, jstring string) {
  of(env).check_no_exception("GetStringLength");
  return static_cast<jsize>(reinterpret_cast<std::u16string*>(string)->size());
}

jsize JNICALL FakeJvm::GetStringUTFLength(JNIEnv* env, jstring string) {
  of(env).check_no_exception("GetStringUTFLength");
  size_t length = 0;
  for (char16_t unit : *reinterpret_cast<std::u16string*>(string)) length += modified_utf8_length(unit);
  return static_cast<jsize>(length);
}

// The region's code units in modified UTF-8 and a terminating zero byte, as HotSpot writes them;
// only ASCII is written here, the rest as '?' of the right length.
void JNICALL FakeJvm::GetStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length,
                                         char* buffer) {
  FakeJvm& jvm = of(env);
  jvm.check_no_exception("GetStringUTFRegion");
  const std::u16string& text = *reinterpret_cast<std::u16string*>(string);
  // The sum is taken in size_t so that a large start plus length cannot overflow the bounds check.
  if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > text.size()) {
    jvm.problem("GetStringUTFRegion beyond the string");
    return;
  }
  size_t at = 0;
  // The buffer must hold the modified UTF-8 length of the region plus one; for example, the units
  // 'a' and 0xE9 produce 'a', '?', '?' and a zero byte.
  for (jsize i = start; i < start + length; ++i) {
    const char16_t unit = text[static_cast<size_t>(i)];
    const char written = unit < 0x80 && unit != 0 ? static_cast<char>(unit) : '?';
    for (size_t n = modified_utf8_length(unit); n > 0; --n) buffer[at++] = written;
  }
  buffer[at] = '\0';
}

// This is the one call that does not check for a pending exception, because it is how the bridge
// is meant to detect a failed acquisition.
jboolean JNICALL FakeJvm::ExceptionCheck(JNIEnv* env) { return of(env).exception_pending_ ? JNI_TRUE : JNI_FALSE; }

jchar* JNICALL FakeJvm::GetCharArrayElements(JNIEnv* env, jcharArray array, jboolean*) {
  return static_cast<jchar*>(of(env).acquire(array, sizeof(jchar)));
}
void JNICALL FakeJvm::ReleaseCharArrayElements(JNIEnv* env, jcharArray array, jchar* elements,
                                               jint mode) {
  of(env).release(array, elements, mode, sizeof(jchar));
}
jshort* JNICALL FakeJvm::GetShortArrayElements(JNIEnv* env, jshortArray array, jboolean*) {
  return static_cast<jshort*>(of(env).acquire(array, sizeof(jshort)));
}
void JNICALL FakeJvm::ReleaseShortArrayElements(JNIEnv* env, jshortArray array,
                                                jshort* elements, jint mode) {
  of(env).release(array, elements, mode, sizeof(jshort));
}
jint* JNICALL FakeJvm::GetIntArrayElements(JNIEnv* env, jintArray array, jboolean*) {
  return static_cast<jint*>(of(env).acquire(array, sizeof(jint)));
}
void JNICALL FakeJvm::ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                              jint mode) {
  of(env).release(array, elements, mode, sizeof(jint));
}

}  // namespace fakejni
