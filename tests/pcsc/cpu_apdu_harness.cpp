// Runs a table of CPU-card steps through the reader library over PC/SC (lib/pcsc/libqorv32.so)
// and prints one line per step, in the form reference_table.py compares with pyscard's:
//   reset: ATR <hex>            or  reset: status <n>
//   > <apdu hex>: <reply hex>   or  > <apdu hex>: status <n>
// A line "wait <ms>" pauses; "#" starts a comment. The CPU card's reader is the one that
// QORV_PCSC_CPU_READER names.
// Usage: cpu_apdu_harness TABLE
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "qorv32.h"

namespace {

std::string hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// The bytes of a line of hex digits (spaces allowed); false when it is not one.
bool parse_hex(const std::string& line, std::vector<uint8_t>* bytes) {
  std::string digits;
  for (char c : line) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != ' ') {
      return false;
    }
  }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes->push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

std::string trimmed(const std::string& line) {
  const std::string text = line.substr(0, line.find('#'));
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: cpu_apdu_harness TABLE\n";
    return 2;
  }
  std::ifstream table(argv[1]);
  if (!table) {
    std::cerr << "cpu_apdu_harness: cannot read " << argv[1] << "\n";
    return 2;
  }
  const int32_t handle = qo_init(1, 9600);
  if (handle < 0) {
    std::cerr << "cpu_apdu_harness: qo_init answered " << handle << "\n";
    return 1;
  }
  std::string line;
  while (std::getline(table, line)) {
    const std::string step = trimmed(line);
    std::vector<uint8_t> command;
    uint8_t buffer[512] = {};
    uint8_t length = 0;
    if (step.empty()) {
      continue;
    } else if (step.rfind("wait ", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 5)));
    } else if (step == "reset") {
      const int16_t status = qo_cpureset(handle, &length, buffer);
      std::cout << "reset: " << (status == 0 ? "ATR " + hex(buffer, length) : "status " + std::to_string(status))
                << "\n";
    } else if (parse_hex(step, &command) && command.size() <= sizeof buffer) {
      uint8_t carried[512] = {};
      std::copy(command.begin(), command.end(), carried);
      const int16_t status =
          qo_cpuapdu(handle, static_cast<int32_t>(command.size()), carried, &length, buffer);
      std::cout << "> " << hex(command.data(), command.size()) << ": "
                << (status == 0 ? hex(buffer, length) : "status " + std::to_string(status)) << "\n";
    } else {
      std::cerr << "cpu_apdu_harness: not a step: " << line << "\n";
      qo_exit(handle);
      return 2;
    }
    std::cout.flush();
  }
  qo_exit(handle);
  return 0;
}
