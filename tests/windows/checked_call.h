// A call of a __stdcall function through checked_call.S, and what it left behind.
#ifndef JAVATQ640_TESTS_CHECKED_CALL_H
#define JAVATQ640_TESTS_CHECKED_CALL_H

#include <cstddef>
#include <cstdint>
#include <string>

struct CheckedCall {
  // Set by the caller.
  const void* function;
  const uint32_t* arguments;  // the first is pushed last, as C pushes them
  uint32_t argument_count;
  uint32_t misalignment;      // esp at the call instruction, modulo 16: 0, 4, 8 or 12
  uint32_t ebx_in, esi_in, edi_in, ebp_in;
  // Set by checked_call.
  uint32_t esp_at_call;
  uint32_t eax_out, edx_out, ebx_out, esi_out, edi_out, ebp_out, esp_out, eflags_out;
  uint32_t caller_esp;  // the trampoline's own
};

// The offsets checked_call.S uses.
static_assert(offsetof(CheckedCall, function) == 0, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, arguments) == 4, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, argument_count) == 8, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, misalignment) == 12, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, ebx_in) == 16, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, ebp_in) == 28, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, esp_at_call) == 32, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, eax_out) == 36, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, ebp_out) == 56, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, esp_out) == 60, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, eflags_out) == 64, "layout shared with checked_call.S");
static_assert(offsetof(CheckedCall, caller_esp) == 68, "layout shared with checked_call.S");

extern "C" void checked_call(CheckedCall* call);

// What the call broke of the __stdcall convention, "" when nothing: the callee pops exactly its
// argument bytes, hands back ebx, esi, edi and ebp as it found them, and returns with the
// direction flag clear.
inline std::string convention_faults(const CheckedCall& call) {
  std::string faults;
  auto add = [&faults](const std::string& fault) {
    faults += (faults.empty() ? "" : ", ") + fault;
  };
  const uint32_t expected_esp = call.esp_at_call + 4 * call.argument_count;
  if (call.esp_out != expected_esp) {
    const int64_t off = static_cast<int64_t>(call.esp_out) - static_cast<int64_t>(expected_esp);
    add("esp " + std::string(off > 0 ? "+" : "") + std::to_string(off) + " bytes");
  }
  if (call.ebx_out != call.ebx_in) add("ebx changed");
  if (call.esi_out != call.esi_in) add("esi changed");
  if (call.edi_out != call.edi_in) add("edi changed");
  if (call.ebp_out != call.ebp_in) add("ebp changed");
  constexpr uint32_t kDirectionFlag = 1u << 10;
  if ((call.eflags_out & kDirectionFlag) != 0) add("direction flag set");
  return faults;
}

#endif  // JAVATQ640_TESTS_CHECKED_CALL_H
