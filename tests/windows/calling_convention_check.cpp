// The real 32-bit javaTQ640.dll, loaded as a JVM loads it and called at every one of its 33
// exports through checked_call, with the stack 0, 4, 8 and 12 bytes off 16-byte alignment, over
// a scripted QORV32.dll found beside it. Every call must pop exactly its argument bytes, hand back
// ebx, esi, edi and ebp, return with the direction flag clear, reach the reader with its
// arguments in order and answer the status the reader's answer calls for.
//
// Usage: calling_convention_check.exe [--expect-fault] BRIDGE_DLL [ROUNDS]
//   The QORV32.dll in BRIDGE_DLL's folder is the one the bridge gets. --expect-fault is the check
//   of the check: beside the bridge is a reader built cdecl, and the run passes only if every
//   reader function is seen leaving its arguments on the stack, and the bridge over it is seen
//   to break (an unbalanced call or a crash in a named export).
// Exit status: 0 as expected, 1 not as expected, 2 a crash where none was expected, 3 the check
// could not be set up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "checked_call.h"
#include "fake_jni.h"

// The trampoline's own test callees (checked_call.S).
extern "C" {
int32_t __stdcall callee_balanced(int32_t, int32_t);
int32_t __cdecl callee_cdecl(int32_t, int32_t);
int32_t __stdcall callee_pops_too_much(int32_t, int32_t);
int32_t __stdcall callee_changes_ebx(int32_t, int32_t);
int32_t __stdcall callee_changes_esi(int32_t, int32_t);
int32_t __stdcall callee_changes_edi(int32_t, int32_t);
int32_t __stdcall callee_changes_ebp(int32_t, int32_t);
int32_t __stdcall callee_sets_direction_flag(int32_t, int32_t);
}

namespace {

enum Exit { kAsExpected = 0, kNotAsExpected = 1, kCrashed = 2, kNoSetup = 3 };

constexpr uint32_t kMisalignments[] = {0, 4, 8, 12};
constexpr int kArrayLength = 64;   // every char[] argument; counts stay within it
constexpr int32_t kFailure = 9;    // a status the scripted reader answers with
constexpr int kShownFaults = 10;

// One Java parameter each, in order:
//   i  an int the reader gets unchanged       b  an int whose low 8 bits reach the reader
//   h  a short count                          n  an int count
//   k  a char[] of kArrayLength elements      I  an int[] cell      S  a short[] cell
struct EntryPoint {
  const char* method;
  const char* parameters;
  int reader_bytes;   // the reader function's argument bytes, as QORV32.def gives them
  bool output;        // a failing reader makes the bridge answer -1, not the reader's status
  bool reply_length;  // the reader also records the reply length it was handed (0)
};

const EntryPoint kEntryPoints[] = {
    {"qo_init", "ii", 8, false, false},
    {"qo_exit", "i", 4, false, false},
    {"qo_request", "iiI", 12, false, false},
    {"qo_anticoll", "iiI", 12, false, false},
    {"qo_select", "iiS", 12, false, false},
    {"qo_card", "iiI", 12, false, false},
    {"qo_halt", "i", 4, false, false},
    {"qo_load_key", "iiik", 16, false, false},
    {"qo_authentication", "iii", 12, false, false},
    {"qo_read", "iik", 12, true, false},
    {"qo_write", "iik", 12, false, false},
    {"qo_initval", "iii", 12, false, false},
    {"qo_readval", "iiI", 12, false, false},
    {"qo_increment", "iii", 12, false, false},
    {"qo_decrement", "iii", 12, false, false},
    {"qo_transfer", "ii", 8, false, false},
    {"qo_restore", "ii", 8, false, false},
    {"qo_cpureset", "iSk", 12, true, true},
    {"qo_cpuapdu", "ihkSk", 20, true, true},
    {"qo_cpuapdusource", "ihkSk", 20, true, true},
    {"qo_cpudown", "i", 4, false, false},
    {"qo_beep", "ib", 8, false, false},
    {"qo_setbright", "ii", 8, false, false},
    {"qo_ctl_mode", "ii", 8, false, false},
    {"qo_disp_mode", "ii", 8, false, false},
    {"qo_disp_str", "ik", 8, false, false},
    {"qo_high_disp", "iihk", 16, false, false},
    {"qo_gettime", "ik", 8, true, false},
    {"qo_gettimehex", "ik", 8, true, false},
    {"qo_settime", "ik", 8, false, false},
    {"qo_settimehex", "ik", 8, false, false},
    {"qo_swr_eeprom", "iink", 16, false, false},
    {"qo_srd_eeprom", "iink", 16, true, false},
};

// The export the JVM looks up: the JNI short name, decorated with the argument bytes (the
// environment, the class and 4 bytes for every Java parameter).
std::string decorated_name(const EntryPoint& entry) {
  std::string name = "_Java_qorv_JavaTQ640_";
  for (const char* c = entry.method; *c != '\0'; ++c) {
    name += *c == '_' ? std::string("_1") : std::string(1, *c);
  }
  return name + "@" + std::to_string(8 + 4 * std::strlen(entry.parameters));
}

bool is_array(char parameter) { return parameter == 'k' || parameter == 'I' || parameter == 'S'; }

// The names in a loaded module's export table; `functions` is how many functions it exports,
// named or not.
std::set<std::string> exported_names(HMODULE module, DWORD& functions) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  functions = 0;
  if (directory.VirtualAddress == 0) return names;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* name_offsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.insert(reinterpret_cast<const char*>(base + name_offsets[i]));
  }
  functions = exports->NumberOfFunctions;
  return names;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string module_path(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

// The scripted reader's controls, from the QORV32.dll the bridge was given.
struct ScriptedReader {
  void(__cdecl* reset)();
  void(__cdecl* answer)(int32_t);
  int32_t(__cdecl* call_count)();
  const char*(__cdecl* last_function)();
  int32_t(__cdecl* last_scalar_count)();
  int64_t(__cdecl* last_scalar)(int32_t);

  bool load(HMODULE module) {
    return find(module, "scripted_reset", reset) && find(module, "scripted_return", answer) &&
           find(module, "scripted_call_count", call_count) &&
           find(module, "scripted_last_function", last_function) &&
           find(module, "scripted_last_scalar_count", last_scalar_count) &&
           find(module, "scripted_last_scalar", last_scalar);
  }
  template <typename Function>
  static bool find(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (function == nullptr) std::printf("QORV32.dll has no %s: not the scripted reader\n", name);
    return function != nullptr;
  }
};

// Varied argument values and register contents, the same on every run.
class Numbers {
 public:
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  uint32_t below(uint32_t limit) { return (next() >> 8) % limit; }

 private:
  uint32_t state_ = 640;
};

// Each call hands the callee ebx, esi, edi and ebp values of its own.
void choose_registers(CheckedCall& call, Numbers& numbers) {
  call.ebx_in = 0xB0000000u | (numbers.next() & 0x0FFFFFFFu);
  call.esi_in = 0x50000000u | (numbers.next() & 0x0FFFFFFFu);
  call.edi_in = 0xD0000000u | (numbers.next() & 0x0FFFFFFFu);
  call.ebp_in = 0xE0000000u | (numbers.next() & 0x0FFFFFFFu);
}

// What a crash interrupted, for the vectored handler.
struct InFlight {
  const char* what = nullptr;
  uint32_t misalignment = 0;
  bool crash_expected = false;
};
InFlight in_flight;

LONG CALLBACK on_crash(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  // Only faults; Wine and the C++ runtime raise other exceptions on purpose.
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_ILLEGAL_INSTRUCTION &&
      code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_STACK_OVERFLOW &&
      code != EXCEPTION_DATATYPE_MISALIGNMENT && code != EXCEPTION_INT_DIVIDE_BY_ZERO) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* what = in_flight.what != nullptr ? in_flight.what : "the check itself";
  std::printf("%s: exception 0x%08lx at %p in %s (stack %u bytes off 16-byte alignment)\n",
              in_flight.what != nullptr && in_flight.crash_expected ? "detected" : "CRASH",
              static_cast<unsigned long>(code), pointers->ExceptionRecord->ExceptionAddress, what,
              in_flight.misalignment);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(),
                   in_flight.what != nullptr && in_flight.crash_expected ? kAsExpected : kCrashed);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The trampoline must see each fault of its test callees, and no fault in a balanced callee,
// at every alignment: otherwise its silence would prove nothing.
bool trampoline_sees_faults(Numbers& numbers) {
  struct Case {
    const char* name;
    const void* function;
    const char* faults;
  };
  const Case cases[] = {
      {"balanced", reinterpret_cast<const void*>(&callee_balanced), ""},
      {"cdecl", reinterpret_cast<const void*>(&callee_cdecl), "esp -8 bytes"},
      {"pops too much", reinterpret_cast<const void*>(&callee_pops_too_much), "esp +4 bytes"},
      {"changes ebx", reinterpret_cast<const void*>(&callee_changes_ebx), "ebx changed"},
      {"changes esi", reinterpret_cast<const void*>(&callee_changes_esi), "esi changed"},
      {"changes edi", reinterpret_cast<const void*>(&callee_changes_edi), "edi changed"},
      {"changes ebp", reinterpret_cast<const void*>(&callee_changes_ebp), "ebp changed"},
      {"sets the direction flag", reinterpret_cast<const void*>(&callee_sets_direction_flag),
       "direction flag set"},
  };
  bool sound = true;
  const uint32_t arguments[] = {7, 8};
  for (const Case& test : cases) {
    for (uint32_t misalignment : kMisalignments) {
      CheckedCall call{};
      call.function = test.function;
      call.arguments = arguments;
      call.argument_count = 2;
      call.misalignment = misalignment;
      choose_registers(call, numbers);
      checked_call(&call);
      const std::string faults = convention_faults(call);
      if (faults != test.faults || call.eax_out != 1 || call.esp_at_call % 16 != misalignment) {
        std::printf("the check itself is broken: callee %s, stack %u bytes off: saw \"%s\", "
                    "esp at the call %% 16 = %u, result %u\n",
                    test.name, misalignment, faults.c_str(), call.esp_at_call % 16,
                    call.eax_out);
        sound = false;
      }
    }
  }
  return sound;
}

// Each reader function called directly with a zeroed 512-byte buffer for every argument (the
// scripted reader only records scalars): over a __stdcall reader every call balances; over a
// cdecl one each must leave exactly its argument bytes behind.
bool reader_calls_as_expected(HMODULE reader, bool cdecl_reader, Numbers& numbers) {
  static uint8_t buffers[5][512];
  const uint32_t arguments[5] = {
      reinterpret_cast<uint32_t>(buffers[0]), reinterpret_cast<uint32_t>(buffers[1]),
      reinterpret_cast<uint32_t>(buffers[2]), reinterpret_cast<uint32_t>(buffers[3]),
      reinterpret_cast<uint32_t>(buffers[4])};
  bool expected = true;
  for (const EntryPoint& entry : kEntryPoints) {
    const void* function = reinterpret_cast<const void*>(GetProcAddress(reader, entry.method));
    if (function == nullptr) {
      std::printf("QORV32.dll does not export %s\n", entry.method);
      expected = false;
      continue;
    }
    for (uint32_t misalignment : kMisalignments) {
      std::memset(buffers, 0, sizeof buffers);
      CheckedCall call{};
      call.function = function;
      call.arguments = arguments;
      call.argument_count = static_cast<uint32_t>(entry.reader_bytes / 4);
      call.misalignment = misalignment;
      choose_registers(call, numbers);
      in_flight = {entry.method, misalignment, false};
      checked_call(&call);
      in_flight = {};
      const std::string faults = convention_faults(call);
      const std::string wanted =
          cdecl_reader ? "esp -" + std::to_string(entry.reader_bytes) + " bytes" : "";
      if (faults != wanted) {
        std::printf("reader's %s called directly, stack %u bytes off: \"%s\", expected \"%s\"\n",
                    entry.method, misalignment, faults.c_str(), wanted.c_str());
        expected = false;
      }
    }
  }
  return expected;
}

enum class Variant { Succeeds, Fails, Refused };

struct BridgeRun {
  int calls = 0;
  int convention_faults = 0;
  int wrong_results = 0;
  std::string first_convention_fault;
};

// One call of one export, checked for the convention and for what reached the reader.
void call_export(const EntryPoint& entry, const void* function, Variant variant,
                 uint32_t misalignment, const ScriptedReader& reader, Numbers& numbers,
                 BridgeRun& run) {
  fakejni::FakeJvm jvm;
  static int class_object;  // the bridge never looks at it
  std::vector<uint32_t> arguments = {reinterpret_cast<uint32_t>(jvm.env()),
                                     reinterpret_cast<uint32_t>(&class_object)};
  std::vector<int64_t> expected_scalars;
  bool array_nulled = false;
  for (const char* p = entry.parameters; *p != '\0'; ++p) {
    const char parameter = *p;
    uint32_t value = 0;
    if (is_array(parameter)) {
      if (variant == Variant::Refused && !array_nulled) {
        array_nulled = true;  // the first array is null: refused before the reader
      } else if (parameter == 'k') {
        std::vector<jchar> elements(kArrayLength);
        for (jchar& element : elements) element = static_cast<jchar>(numbers.next());
        value = reinterpret_cast<uint32_t>(jvm.chars(elements));
      } else if (parameter == 'I') {
        value = reinterpret_cast<uint32_t>(jvm.ints({0}));
      } else {
        value = reinterpret_cast<uint32_t>(jvm.shorts({0}));
      }
    } else if (parameter == 'n') {
      value = numbers.below(kArrayLength + 1);
      expected_scalars.push_back(static_cast<int32_t>(value));
    } else if (parameter == 'h') {
      // A short fills a 4-byte slot whose upper half the callee may not rely on.
      const uint32_t count = numbers.below(kArrayLength + 1);
      value = count | (numbers.next() & 0xFFFF0000u);
      expected_scalars.push_back(static_cast<int32_t>(count));
    } else {
      value = numbers.next();
      expected_scalars.push_back(parameter == 'b' ? static_cast<int64_t>(value & 0xFF)
                                                  : static_cast<int32_t>(value));
    }
    arguments.push_back(value);
  }
  if (entry.reply_length) expected_scalars.push_back(0);

  const bool is_init = std::strcmp(entry.method, "qo_init") == 0;
  int32_t script = variant == Variant::Fails ? kFailure : 0;
  if (is_init) script = static_cast<int32_t>(numbers.next());  // the handle it opens
  reader.reset();
  reader.answer(script);

  CheckedCall call{};
  call.function = function;
  call.arguments = arguments.data();
  call.argument_count = static_cast<uint32_t>(arguments.size());
  call.misalignment = misalignment;
  choose_registers(call, numbers);
  in_flight.what = entry.method;
  in_flight.misalignment = misalignment;
  checked_call(&call);
  in_flight.what = nullptr;
  ++run.calls;

  const std::string faults = convention_faults(call);
  if (!faults.empty()) {
    if (run.convention_faults++ == 0) {
      run.first_convention_fault = std::string(entry.method) + " (stack " +
                                   std::to_string(misalignment) + " bytes off): " + faults;
    }
    if (run.convention_faults <= kShownFaults) {
      std::printf("%s, stack %u bytes off 16-byte alignment: %s\n", decorated_name(entry).c_str(),
                  misalignment, faults.c_str());
    }
    return;  // what follows an unbalanced call means nothing
  }

  std::string wrong;
  const int32_t status =
      is_init ? static_cast<int32_t>(call.eax_out) : static_cast<int16_t>(call.eax_out & 0xFFFF);
  int32_t expected_status = 0;
  if (variant == Variant::Refused) {
    expected_status = -1;
  } else if (is_init) {
    expected_status = script;
  } else if (variant == Variant::Fails) {
    expected_status = entry.output ? -1 : kFailure;
  }
  if (status != expected_status) {
    wrong += "status " + std::to_string(status) + ", expected " +
             std::to_string(expected_status) + "; ";
  }
  if (variant == Variant::Refused) {
    if (reader.call_count() != 0) wrong += "the reader was called for a refused call; ";
  } else if (reader.call_count() != 1 || entry.method != std::string(reader.last_function())) {
    wrong += "the reader's " + std::string(reader.last_function()) + " called " +
             std::to_string(reader.call_count()) + " times; ";
  } else {
    std::vector<int64_t> scalars;
    for (int32_t i = 0; i < reader.last_scalar_count(); ++i) {
      scalars.push_back(reader.last_scalar(i));
    }
    if (scalars != expected_scalars) wrong += "the reader got other scalars than were passed; ";
  }
  if (jvm.outstanding() != 0 || !jvm.problems().empty()) {
    wrong += "array elements mishandled: " +
             (jvm.problems().empty() ? jvm.trace() : jvm.problems()[0]) + "; ";
  }
  if (!wrong.empty() && run.wrong_results++ < kShownFaults) {
    std::printf("%s, stack %u bytes off 16-byte alignment: %s\n", decorated_name(entry).c_str(),
                misalignment, wrong.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A crash is reported by the handler below and ends the run; no debugger, no dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  AddVectoredExceptionHandler(1, on_crash);
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  int arg = 1;
  const bool expect_fault = argc > arg && std::strcmp(argv[arg], "--expect-fault") == 0;
  if (expect_fault) ++arg;
  if (argc <= arg || argc > arg + 2) {
    std::printf("usage: calling_convention_check.exe [--expect-fault] BRIDGE_DLL [ROUNDS]\n");
    return kNoSetup;
  }
  const int rounds = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 100;
  char bridge_path[MAX_PATH] = {};
  if (GetFullPathNameA(argv[arg], MAX_PATH, bridge_path, nullptr) == 0 || rounds < 1) {
    std::printf("no such bridge, or no rounds: %s\n", argv[arg]);
    return kNoSetup;
  }

  Numbers numbers;
  if (!trampoline_sees_faults(numbers)) return kNoSetup;
  std::printf("the check sees a cdecl callee, one that pops too much, a changed ebx, esi, edi or "
              "ebp and a set direction flag, at every alignment\n");

  // As the JVM loads it, with its own folder first for what it imports.
  HMODULE bridge = LoadLibraryExA(bridge_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (bridge == nullptr) {
    std::printf("LoadLibraryEx(%s) failed: error %lu\n", bridge_path,
                static_cast<unsigned long>(GetLastError()));
    return kNoSetup;
  }
  HMODULE reader_module = GetModuleHandleA("QORV32.dll");
  ScriptedReader reader{};
  if (reader_module == nullptr || !reader.load(reader_module)) return kNoSetup;
  const std::string reader_path = module_path(reader_module);
  if (lstrcmpiA(folder_of(reader_path).c_str(), folder_of(bridge_path).c_str()) != 0) {
    std::printf("the bridge got %s, not the reader beside it\n", reader_path.c_str());
    return kNoSetup;
  }
  std::printf("bridge %s over %s\n", module_path(bridge).c_str(), reader_path.c_str());

  // Every export is one of the 33 and each of the 33 is exported.
  DWORD function_count = 0;
  const std::set<std::string> exports = exported_names(bridge, function_count);
  std::set<std::string> expected_exports;
  for (const EntryPoint& entry : kEntryPoints) expected_exports.insert(decorated_name(entry));
  if (exports != expected_exports || function_count != exports.size()) {
    std::printf("the bridge exports %lu functions, not the 33 decorated names:\n",
                static_cast<unsigned long>(function_count));
    for (const std::string& name : exports) {
      if (expected_exports.count(name) == 0) std::printf("  unexpected %s\n", name.c_str());
    }
    for (const std::string& name : expected_exports) {
      if (exports.count(name) == 0) std::printf("  missing %s\n", name.c_str());
    }
    return kNotAsExpected;
  }

  if (!reader_calls_as_expected(reader_module, expect_fault, numbers)) return kNotAsExpected;
  std::printf("the reader's 33 functions called directly: %s\n",
              expect_fault ? "each leaves its argument bytes on the stack (cdecl)"
                           : "each pops its argument bytes (__stdcall)");

  in_flight.crash_expected = expect_fault;
  BridgeRun run;
  for (int round = 0; round < rounds; ++round) {
    for (uint32_t misalignment : kMisalignments) {
      for (const EntryPoint& entry : kEntryPoints) {
        const void* function =
            reinterpret_cast<const void*>(GetProcAddress(bridge, decorated_name(entry).c_str()));
        const bool takes_arrays = std::strpbrk(entry.parameters, "kIS") != nullptr;
        for (Variant variant : {Variant::Succeeds, Variant::Fails, Variant::Refused}) {
          if (variant == Variant::Refused && !takes_arrays) continue;
          call_export(entry, function, variant, misalignment, reader, numbers, run);
          if (expect_fault && run.convention_faults != 0) {
            std::printf("detected: %s, after %d calls\n", run.first_convention_fault.c_str(),
                        run.calls);
            return kAsExpected;
          }
        }
      }
    }
  }
  if (expect_fault) {
    std::printf("NOT DETECTED: %d calls of the bridge over a cdecl reader all balanced\n",
                run.calls);
    return kNotAsExpected;
  }
  std::printf("%d calls through the 33 exports, the stack 0, 4, 8 and 12 bytes off 16-byte "
              "alignment: %d unbalanced, %d with wrong results\n",
              run.calls, run.convention_faults, run.wrong_results);
  return run.convention_faults == 0 && run.wrong_results == 0 ? kAsExpected : kNotAsExpected;
}
