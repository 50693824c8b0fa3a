// Drives every exported method through the fake JVM with arbitrary arrays, counts, failed
// acquisitions and reader behaviour, and aborts on any broken rule:
//   - every acquired array released exactly once, in mode 0, and nothing touched past its end
//     (the fake JVM; AddressSanitizer reports any access outside an array or a buffer);
//   - the reader library called at most once, never with a count outside its buffer;
//   - a call that never reached the library returns -1 and changes no array;
//   - a library failure in an output method returns -1 and changes no array;
//   - every status is one the method can return.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "qorv_JavaTQ640.h"
#include "scripted_reader.h"

namespace {

// What a method does with the library's status.
enum class Kind {
  PassThrough,  // returns it, always calls
  Cell,         // returns it once the library ran
  Input,        // returns it once the library ran; never writes an array
  Output,       // 0 or -1, -1 for every library failure
};

// Hands a method's lambda its arguments, each drawn from the fuzz input when asked for. The order
// in which a lambda asks therefore fixes how the input is read. Every array lives in the given
// FakeJvm, which tracks its acquisitions and releases.
class Call {
 public:
  Call(FuzzedDataProvider& data, fakejni::FakeJvm& jvm) : data_(data), jvm_(jvm) {}

  JNIEnv* env() { return jvm_.env(); }
  jint scalar() { return data_.ConsumeIntegral<jint>(); }

  // Half the time the count comes from the list: values at and around 16, 256 and 512, zero, -1,
  // and the jshort and jint limits. Otherwise it is any jint.
  jint count() {
    static const jint interesting[] = {0, 1, 2, 5, 6, 15, 16, 17, 255, 256, 511, 512, 513,
                                       -1, SHRT_MIN, SHRT_MAX, INT_MIN, INT_MAX, 70000};
    if (data_.ConsumeBool()) return data_.PickValueInArray(interesting);
    return data_.ConsumeIntegral<jint>();
  }
  // Keeps the low 16 bits: 70000 becomes 4464, INT_MAX becomes -1 and INT_MIN becomes 0, so the
  // jshort-count methods also see wrapped and negative counts.
  jshort short_count() { return static_cast<jshort>(count()); }

  jcharArray chars() { return make<jcharArray, jchar>(); }
  jshortArray shorts() { return make<jshortArray, jshort>(); }
  jintArray ints() { return make<jintArray, jint>(); }

 private:
  // null, an array whose acquisition fails, or an array of a chosen length and contents.
  template <typename JArray, typename Element>
  JArray make() {
    // One shape in ten is null and one in ten is an array whose acquisition fails; the other eight
    // are plain arrays.
    const int shape = data_.ConsumeIntegralInRange(0, 9);
    if (shape == 0) return nullptr;
    static const size_t lengths[] = {0, 1, 2, 5, 6, 7, 15, 16, 17, 254, 255, 256, 511, 512, 513, 70000};
    // The list reaches 70000, past any jshort count; otherwise the length is anything up to 1100.
    const size_t length = data_.ConsumeBool() ? data_.PickValueInArray(lengths)
                                              : data_.ConsumeIntegralInRange<size_t>(0, 1100);
    const Element first = data_.ConsumeIntegral<Element>();
    std::vector<Element> values(length);
    // Only the first element comes from the input, and each next one adds 0x101, wrapping in
    // 16-bit elements. Starting from 0, a jchar array runs 0, 0x101, 0x202, reaches 0xFFFF at
    // index 255 and 0x100 at 256.
    for (size_t i = 0; i < length; ++i) values[i] = static_cast<Element>(first + i * 0x101);
    JArray array = fill<JArray, Element>(values);
    // Shape 1 still draws its length and contents, so the input after it reads alike for shapes 1
    // to 9.
    if (shape == 1) jvm_.fail_acquisitions_of(array);
    return array;
  }
  template <typename JArray, typename Element>
  JArray fill(const std::vector<Element>& values);

  FuzzedDataProvider& data_;
  fakejni::FakeJvm& jvm_;
};

template <>
jcharArray Call::fill<jcharArray, jchar>(const std::vector<jchar>& values) { return jvm_.chars(values); }
template <>
jshortArray Call::fill<jshortArray, jshort>(const std::vector<jshort>& values) { return jvm_.shorts(values); }
template <>
jintArray Call::fill<jintArray, jint>(const std::vector<jint>& values) { return jvm_.ints(values); }

// A table row: the name that broken() prints and that the qo_init check matches, the kind that
// decides which rules apply, and a function that draws the arguments and makes the call.
struct Method {
  const char* name;
  Kind kind;
  jint (*call)(Call&);
};

// JNI writes an underscore in a Java name as _1, so J(qo_1load_1key) names the export for
// qo_load_key.
#define J(name) Java_qorv_JavaTQ640_##name
// Each lambda draws its arguments into locals in parameter order, because C++ leaves the
// evaluation order of call arguments unspecified. The jobject is always null.
const Method kMethods[] = {
    {"qo_init", Kind::PassThrough, [](Call& c) { jint a = c.scalar(), b = c.scalar(); return J(qo_1init)(c.env(), nullptr, a, b); }},
    {"qo_exit", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(); return J(qo_1exit)(c.env(), nullptr, h); }},
    {"qo_request", Kind::Cell, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto cell = c.ints(); return J(qo_1request)(c.env(), nullptr, h, a, cell); }},
    {"qo_anticoll", Kind::Cell, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto cell = c.ints(); return J(qo_1anticoll)(c.env(), nullptr, h, a, cell); }},
    {"qo_select", Kind::Cell, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto cell = c.shorts(); return J(qo_1select)(c.env(), nullptr, h, a, cell); }},
    {"qo_card", Kind::Cell, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto cell = c.ints(); return J(qo_1card)(c.env(), nullptr, h, a, cell); }},
    {"qo_halt", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(); return J(qo_1halt)(c.env(), nullptr, h); }},
    {"qo_load_key", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), b = c.scalar(); auto key = c.chars(); return J(qo_1load_1key)(c.env(), nullptr, h, a, b, key); }},
    {"qo_authentication", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), b = c.scalar(); return J(qo_1authentication)(c.env(), nullptr, h, a, b); }},
    {"qo_read", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto data = c.chars(); return J(qo_1read)(c.env(), nullptr, h, a, data); }},
    {"qo_write", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto data = c.chars(); return J(qo_1write)(c.env(), nullptr, h, a, data); }},
    {"qo_initval", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), b = c.scalar(); return J(qo_1initval)(c.env(), nullptr, h, a, b); }},
    {"qo_readval", Kind::Cell, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); auto cell = c.ints(); return J(qo_1readval)(c.env(), nullptr, h, a, cell); }},
    {"qo_increment", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), b = c.scalar(); return J(qo_1increment)(c.env(), nullptr, h, a, b); }},
    {"qo_decrement", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), b = c.scalar(); return J(qo_1decrement)(c.env(), nullptr, h, a, b); }},
    {"qo_transfer", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1transfer)(c.env(), nullptr, h, a); }},
    {"qo_restore", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1restore)(c.env(), nullptr, h, a); }},
    {"qo_cpureset", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(); auto cell = c.shorts(); auto reply = c.chars(); return J(qo_1cpureset)(c.env(), nullptr, h, cell, reply); }},
    {"qo_cpuapdu", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(); jshort n = c.short_count(); auto command = c.chars(); auto cell = c.shorts(); auto reply = c.chars(); return J(qo_1cpuapdu)(c.env(), nullptr, h, n, command, cell, reply); }},
    {"qo_cpuapdusource", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(); jshort n = c.short_count(); auto command = c.chars(); auto cell = c.shorts(); auto reply = c.chars(); return J(qo_1cpuapdusource)(c.env(), nullptr, h, n, command, cell, reply); }},
    {"qo_cpudown", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(); return J(qo_1cpudown)(c.env(), nullptr, h); }},
    {"qo_beep", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1beep)(c.env(), nullptr, h, a); }},
    {"qo_setbright", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1setbright)(c.env(), nullptr, h, a); }},
    {"qo_ctl_mode", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1ctl_1mode)(c.env(), nullptr, h, a); }},
    {"qo_disp_mode", Kind::PassThrough, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); return J(qo_1disp_1mode)(c.env(), nullptr, h, a); }},
    {"qo_disp_str", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(); auto text = c.chars(); return J(qo_1disp_1str)(c.env(), nullptr, h, text); }},
    {"qo_high_disp", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(); jshort n = c.short_count(); auto data = c.chars(); return J(qo_1high_1disp)(c.env(), nullptr, h, a, n, data); }},
    {"qo_gettime", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(); auto data = c.chars(); return J(qo_1gettime)(c.env(), nullptr, h, data); }},
    {"qo_gettimehex", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(); auto data = c.chars(); return J(qo_1gettimehex)(c.env(), nullptr, h, data); }},
    {"qo_settime", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(); auto data = c.chars(); return J(qo_1settime)(c.env(), nullptr, h, data); }},
    {"qo_settimehex", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(); auto data = c.chars(); return J(qo_1settimehex)(c.env(), nullptr, h, data); }},
    {"qo_swr_eeprom", Kind::Input, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), n = c.count(); auto data = c.chars(); return J(qo_1swr_1eeprom)(c.env(), nullptr, h, a, n, data); }},
    {"qo_srd_eeprom", Kind::Output, [](Call& c) -> jint { jint h = c.scalar(), a = c.scalar(), n = c.count(); auto data = c.chars(); return J(qo_1srd_1eeprom)(c.env(), nullptr, h, a, n, data); }},
};
#undef J

// Aborting makes libFuzzer report a crash and keep the input.
[[noreturn]] void broken(const Method& method, const std::string& rule) {
  std::fprintf(stderr, "%s: %s\n", method.name, rule.c_str());
  std::abort();
}

// The reader's answer to the call to come.
int32_t script_reader(FuzzedDataProvider& data) {
  scripted_reset();
  // The status is 0 half the time; otherwise it is any int32_t, including values whose low 16 bits
  // are 0.
  const int32_t status = data.ConsumeBool() ? 0 : data.ConsumeIntegral<int32_t>();
  scripted_return(status);
  if (data.ConsumeBool()) scripted_write_value(data.ConsumeIntegral<uint32_t>());
  if (data.ConsumeBool()) scripted_write_reply_length(data.ConsumeIntegral<uint8_t>());
  if (data.ConsumeBool()) {
    // At most 512 bytes, and fewer when the input runs short.
    std::vector<uint8_t> bytes = data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange(0, 512));
    scripted_write_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  // The method is chosen first and the reader's script second, so both are drawn before any
  // argument.
  const Method& method = kMethods[data.ConsumeIntegralInRange<size_t>(0, std::size(kMethods) - 1)];
  const int32_t scripted = script_reader(data);
  // A fresh FakeJvm for each input means outstanding acquisitions and changed arrays count this
  // call alone.
  fakejni::FakeJvm jvm;
  Call call(data, jvm);
  const jint status = method.call(call);

  // The FakeJvm's own findings, such as a wrong release mode, are reported before the rules below.
  if (!jvm.problems().empty()) broken(method, jvm.problems().front());
  if (jvm.outstanding() != 0) broken(method, "an acquired array was not released");
  const int32_t calls = scripted_call_count();
  if (calls > 1) broken(method, "the library was called more than once");
  if (scripted_counts_out_of_range() != 0) broken(method, "the library was handed a count outside its buffer");
  const bool unchanged = jvm.changed_arrays().empty();
  // qo_init is compared with the full 32-bit scripted status; every other method is compared with
  // its low 16 bits, sign-extended. A scripted 70000 is expected as 4464, and 0x10000 as 0.
  const jint library_status = method.kind == Kind::PassThrough && std::string(method.name) == "qo_init"
                                  ? scripted
                                  : static_cast<int16_t>(scripted);

  // A pass-through must reach the library whatever its arguments, so it never counts as a refusal.
  if (method.kind == Kind::PassThrough) {
    if (calls != 1) broken(method, "a pass-through did not call the library");
    if (status != library_status) broken(method, "a pass-through changed the status");
    return 0;
  }
  // If the library was never called, every other kind must return -1 and leave every array as it
  // was.
  if (calls == 0) {
    if (status != -1) broken(method, "a refusal did not return -1");
    if (!unchanged) broken(method, "a refusal changed an array");
    return 0;
  }
  switch (method.kind) {
    // A cell method may write its array, so only its status is checked.
    case Kind::Cell:
      if (status != library_status) broken(method, "a cell output changed the status");
      break;
    case Kind::Input:
      if (status != library_status) broken(method, "an input method changed the status");
      if (!unchanged) broken(method, "an input method wrote an array");
      break;
    // After a library failure the method must return -1 with every array unchanged. After a
    // success it may still return -1, but only without changes. A scripted 0x10000 counts as
    // success here, because its low 16 bits are 0.
    case Kind::Output:
      if (library_status != 0 && (status != -1 || !unchanged)) {
        broken(method, "a library failure was delivered");
      }
      if (status != 0 && status != -1) broken(method, "an output method returned " + std::to_string(status));
      if (status == -1 && !unchanged) broken(method, "an abandoned output changed an array");
      break;
    // Unreachable, since pass-throughs returned above; it is listed so the switch names every
    // kind.
    case Kind::PassThrough:
      break;
  }
  return 0;
}
